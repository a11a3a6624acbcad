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
std::optional<FatTable> withSectorsOnDisk(const FatPlace& place, const FatTable& fat,
                                          std::uint32_t copy,
                                          const std::set<std::uint32_t>& sectors) {
    FatTable merged(place.geometry, fat.bytes());
    std::array<std::uint8_t, kSector> bytes{};
    for (const std::uint32_t sector : sectors) {
        if (!place.store.read(sectorOffset(place, copy, sector), bytes)) {
            return std::nullopt;
        }
        merged.setSector(sector, bytes);
    }
    return merged;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> readFat(const FatPlace& place) {
    std::vector<std::uint8_t> bytes(std::size_t{place.geometry.sectorsPerFat} * kSector);
    if (!place.store.read(place.volumeOffset + place.geometry.fatOffset(0), bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<bool> freeOnDisk(const FatPlace& place, const FatTable& fat,
                               std::span<const std::uint32_t> clusters) {
    std::set<std::uint32_t> sectors;
    for (const std::uint32_t cluster : clusters) {
        const auto [first, last] = fat.sectorsOf(cluster);
        sectors.insert(first);
        sectors.insert(last);
    }
    const std::optional<FatTable> onDisk = withSectorsOnDisk(place, fat, 0, sectors);
    if (!onDisk) {
        return std::nullopt;
    }
    for (const std::uint32_t cluster : clusters) {
        if (!onDisk->isFree(cluster)) {
            return false;
        }
    }
    return true;
}

FatWrite writeFatChanges(const FatPlace& place, FatTable& fat) {
    const std::vector<FatEntryChange> changes = fat.takeChanges();
    if (changes.empty()) {
        return FatWrite::Written;
    }
    const auto undo = [&fat, &changes](FatWrite outcome) {
        for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
            fat.setEntry(change->cluster, change->before);
        }
        fat.takeChanges();
        return outcome;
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
        std::optional<FatTable> merged = withSectorsOnDisk(place, fat, copy, sectors);
        if (!merged) {
            return undo(FatWrite::ReadFailed);
        }
        // The first copy is what DOS, fsck and other programs go by; a later copy may differ
        // from it after a crash, and then only takes TAVRO's entries.
        for (const FatEntryChange& change : changes) {
            if (copy == 0 && merged->entry(change.cluster) != change.before) {
                return undo(FatWrite::ChangedOnDisk);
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
            if (!place.store.write(sectorOffset(place, copy, *sector),
                                   bytes.subspan(std::size_t{*sector} * kSector,
                                                 std::size_t{next - *sector} * kSector))) {
                return FatWrite::WriteFailed;
            }
            sector = runEnd;
        }
    }
    const std::span<const std::uint8_t> first(copies.front().bytes());
    for (const std::uint32_t sector : sectors) {
        fat.setSector(sector, first.subspan(std::size_t{sector} * kSector, kSector));
    }
    return FatWrite::Written;
}

}  // namespace tavro
