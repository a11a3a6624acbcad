// SPDX-License-Identifier: MIT
#include "platform/image/fat_folder.hpp"

#include <cerrno>
#include <string>

#include "core/dos_names.hpp"
#include "platform/image/image_reasons.hpp"

namespace tavro {

namespace {

// Clusters that follow each other on the disk are read together, this much at a time.
constexpr std::size_t kReadRun = 64 * 1024;

}  // namespace

// The root comes back as one whole region, a subfolder only as far as the run of clusters with the
// end mark. `bytes` may therefore hold fewer slots than `capacity`, and slots past the mark may be
// among them. Any failure gives a refusal and no partial folder.
Expected<FolderSlots, Refusal> readFolder(const FatPlace& place, const FatTable& fat,
                                          std::uint32_t firstCluster, bool afresh) {
    const FatGeometry& geometry = place.geometry;
    const auto read = [&place, afresh](std::uint64_t at, std::span<std::uint8_t> bytes) {
        // Only the folder's own bytes are let go. The chain is walked in the `fat` passed in, so a
        // caller that needs the chain as the disk holds it must refresh that first.
        if (afresh) {
            place.store.readAfresh(place.volumeOffset + at, bytes.size());
        }
        return place.store.read(place.volumeOffset + at, bytes);
    };
    FolderSlots folder;
    folder.firstCluster = firstCluster;
    const auto readFailed = [](SystemError error) {
        return Refusal{image_reasons::cannotRead(error.code)};
    };
    if (firstCluster == 0) {
        folder.capacity = geometry.rootEntryCount;
        folder.bytes.resize(folder.capacity * kSlotSize);
        if (const Expected<Success, SystemError> done = read(geometry.rootOffset(), folder.bytes);
            !done) {
            return readFailed(done.failure());
        }
        return folder;
    }
    Expected<std::vector<std::uint32_t>, Refusal> chain = fat.chain(firstCluster);
    if (!chain) {
        return Refusal{chain.failure().reason};
    }
    folder.clusters = std::move(*chain);
    const std::size_t clusterBytes = geometry.clusterBytes();
    // With 32-byte slots and clusters of 2048 bytes this is 65536 * 32 / 2048 = 1024 clusters.
    // Cutting the chain here keeps `capacity` and `slotOffset` in step with what is read.
    const std::size_t readable = kMostFolderSlots * kSlotSize / clusterBytes;
    if (folder.clusters.size() > readable) {
        folder.clusters.resize(readable);
    }
    folder.capacity = folder.clusters.size() * (clusterBytes / kSlotSize);
    // Runs of clusters that follow each other on the disk go in one read, up to the run that
    // holds the end mark.
    std::size_t index = 0;
    while (index < folder.clusters.size()) {
        std::size_t runEnd = index + 1;
        // The size is tested before a cluster is added: with 2048-byte clusters a run stops at 32.
        // A chain of 10, 11, 12, 20 takes two reads, 10 to 12 and then 20.
        while (runEnd < folder.clusters.size() && (runEnd - index) * clusterBytes < kReadRun &&
               folder.clusters[runEnd] == folder.clusters[runEnd - 1] + 1) {
            ++runEnd;
        }
        const std::size_t before = folder.bytes.size();
        folder.bytes.resize(before + (runEnd - index) * clusterBytes);
        if (const Expected<Success, SystemError> done =
                read(geometry.clusterOffset(folder.clusters[index]),
                     std::span<std::uint8_t>(folder.bytes).subspan(before));
            !done) {
            return readFailed(done.failure());
        }
        for (std::size_t at = before; at < folder.bytes.size(); at += kSlotSize) {
            if (folder.bytes[at] == 0) {
                return folder;
            }
        }
        index = runEnd;
    }
    return folder;
}

// Volume labels, deleted slots and the dot entries never match. The search must stop at the end
// mark, since the slots read after it are no part of the folder.
std::optional<std::size_t> findSlot(const FolderSlots& folder, std::string_view name) {
    const std::string wanted = upperAscii(name);
    for (std::size_t index = 0; index < folder.count(); ++index) {
        const SlotKind kind = slotKind(folder.slot(index));
        if (kind == SlotKind::End) {
            break;
        }
        if (kind == SlotKind::Entry && upperAscii(parseEntry(folder.slot(index)).name) == wanted) {
            return index;
        }
    }
    return std::nullopt;
}

// A deleted slot before the end mark wins, and the mark can then stay where it is. No result means
// that every slot up to `capacity` is taken.
std::optional<FreeSlot> freeSlot(const FolderSlots& folder) {
    for (std::size_t index = 0; index < folder.count(); ++index) {
        const SlotKind kind = slotKind(folder.slot(index));
        if (kind == SlotKind::Deleted || kind == SlotKind::End) {
            return FreeSlot{index, kind == SlotKind::End};
        }
    }
    return std::nullopt;
}

}  // namespace tavro
