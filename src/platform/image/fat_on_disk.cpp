// SPDX-License-Identifier: MIT
#include "platform/image/fat_on_disk.hpp"

#include <array>
#include <set>

namespace tavro {

namespace {

constexpr std::size_t kSector = 512;

std::uint64_t sectorOffset(const FatPlace& place, std::uint32_t copy, std::uint32_t sector) {
    return place.volumeOffset + place.geometry.fatOffset(copy) + std::uint64_t{sector} * kSector;
}

// `fat` with the sectors `sectors` of FAT copy `copy` as the disk holds them now.
Expected<FatTable, SystemError> withSectorsOnDisk(const FatPlace& place, const FatTable& fat,
                                                  std::uint32_t copy,
                                                  const std::set<std::uint32_t>& sectors) {
    FatTable merged(place.geometry, fat.bytes());
    std::array<std::uint8_t, kSector> bytes{};
    if (!sectors.empty()) {
        // In one request: the sectors of a file's chain lie close together.
        const std::uint64_t first = sectorOffset(place, copy, *sectors.begin());
        place.store.readAfresh(first,
                               sectorOffset(place, copy, *sectors.rbegin()) + kSector - first);
    }
    for (const std::uint32_t sector : sectors) {
        if (const Expected<Success, SystemError> read =
                place.store.read(sectorOffset(place, copy, sector), bytes);
            !read) {
            return read.failure();
        }
        merged.setSector(sector, bytes);
    }
    return merged;
}

}  // namespace

Expected<std::vector<std::uint8_t>, SystemError> readFat(const FatPlace& place) {
    std::vector<std::uint8_t> bytes(std::size_t{place.geometry.sectorsPerFat} * kSector);
    if (const Expected<Success, SystemError> read =
            place.store.read(place.volumeOffset + place.geometry.fatOffset(0), bytes);
        !read) {
        return read.failure();
    }
    return bytes;
}

Expected<bool, SystemError> freeOnDisk(const FatPlace& place, const FatTable& fat,
                                       std::span<const std::uint32_t> clusters) {
    std::set<std::uint32_t> sectors;
    for (const std::uint32_t cluster : clusters) {
        const auto [first, last] = fat.sectorsOf(cluster);
        sectors.insert(first);
        sectors.insert(last);
    }
    const Expected<FatTable, SystemError> onDisk = withSectorsOnDisk(place, fat, 0, sectors);
    if (!onDisk) {
        return onDisk.failure();
    }
    for (const std::uint32_t cluster : clusters) {
        if (!onDisk->isFree(cluster)) {
            return false;
        }
    }
    return true;
}

Expected<Success, FatWriteFailure> writeFatChanges(const FatPlace& place, FatTable& fat) {
    using Kind = FatWriteFailure::Kind;
    const std::vector<FatEntryChange> changes = fat.takeChanges();
    if (changes.empty()) {
        return Success{};
    }
    const auto undo = [&fat, &changes](FatWriteFailure failure) {
        for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
            fat.setEntry(change->cluster, change->before);
        }
        fat.takeChanges();
        return failure;
    };
    std::set<std::uint32_t> sectors;
    for (const FatEntryChange& change : changes) {
        const auto [first, last] = fat.sectorsOf(change.cluster);
        sectors.insert(first);
        sectors.insert(last);
    }
    // Every copy is read and checked before any is written: a refusal then leaves them all.
    std::vector<FatTable> copies;
    for (std::uint32_t copy = 0; copy < place.geometry.fatCount; ++copy) {
        Expected<FatTable, SystemError> merged = withSectorsOnDisk(place, fat, copy, sectors);
        if (!merged) {
            return undo(FatWriteFailure{Kind::ReadFailed, merged.failure()});
        }
        // The first copy is what DOS, fsck and other programs go by; a later copy may differ
        // from it after a crash, and then only takes TAVRO's entries.
        for (const FatEntryChange& change : changes) {
            if (copy == 0 && merged->entry(change.cluster) != change.before) {
                return undo(FatWriteFailure{Kind::ChangedOnDisk, SystemError{}});
            }
        }
        for (const FatEntryChange& change : changes) {
            merged->setEntry(change.cluster, change.after);
        }
        copies.push_back(std::move(*merged));
    }
    // The first copy first: a crash in between leaves copies that differ, and the first one is
    // what DOS and fsck read.
    for (std::uint32_t copy = 0; copy < copies.size(); ++copy) {
        const std::span<const std::uint8_t> bytes(copies[copy].bytes());
        for (auto sector = sectors.begin(); sector != sectors.end();) {
            auto runEnd = std::next(sector);
            std::uint32_t next = *sector + 1;
            while (runEnd != sectors.end() && *runEnd == next) {
                ++runEnd;
                ++next;
            }
            const Expected<Success, SystemError> written =
                place.store.write(sectorOffset(place, copy, *sector),
                                  bytes.subspan(std::size_t{*sector} * kSector,
                                                std::size_t{next - *sector} * kSector));
            if (!written) {
                return FatWriteFailure{Kind::WriteFailed, written.failure()};
            }
            sector = runEnd;
        }
    }
    const std::span<const std::uint8_t> first(copies.front().bytes());
    for (const std::uint32_t sector : sectors) {
        fat.setSector(sector, first.subspan(std::size_t{sector} * kSector, kSector));
    }
    return Success{};
}

}  // namespace tavro
