// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/image/boot_sector.hpp"
#include "platform/image/directory_entry.hpp"
#include "platform/image/fat_on_disk.hpp"
#include "platform/image/fat_table.hpp"
#include "platform/image/refusal.hpp"

namespace tavro {

// DOS reads no entry of a folder past the 65,536th (2 MiB of slots); neither does TAVRO, so that
// a long chain of deleted entries costs neither memory nor time. Such a folder is no damage.
inline constexpr std::size_t kMostFolderSlots = 65536;

// One folder's slots as read from the disk: all of them up to the cluster that holds the end
// mark, or every slot when there is none, but no more than DOS reads.
struct FolderSlots {
    std::uint32_t firstCluster = 0;
    std::vector<std::uint32_t> clusters;  // a subfolder's chain
    std::vector<std::uint8_t> bytes;
    // Slots in the root region or in the chain, up to the most that DOS reads.
    std::size_t capacity = 0;

    std::size_t count() const { return bytes.size() / kSlotSize; }
    std::span<const std::uint8_t> slot(std::size_t index) const {
        return std::span<const std::uint8_t>(bytes).subspan(index * kSlotSize, kSlotSize);
    }
    std::uint64_t slotOffset(const FatGeometry& geometry, std::size_t index) const {
        if (firstCluster == 0) {
            return geometry.rootOffset() + index * kSlotSize;
        }
        const std::size_t perCluster = geometry.clusterBytes() / kSlotSize;
        return geometry.clusterOffset(clusters[index / perCluster]) +
               (index % perCluster) * kSlotSize;
    }
};

// The folder whose chain starts at `firstCluster` (0: the root folder), its chain walked in
// `fat`; a refusal when the chain is broken or the disk cannot be read. With `afresh`, what the
// store keeps of it is let go first: a writer about to change the folder reads it as the disk
// holds it now.
Expected<FolderSlots, Refusal> readFolder(const FatPlace& place, const FatTable& fat,
                                          std::uint32_t firstCluster, bool afresh = false);

// The slot of the file or folder `name` (any case), hidden ones included.
std::optional<std::size_t> findSlot(const FolderSlots& folder, std::string_view name);

struct FreeSlot {
    std::size_t index = 0;
    bool isEnd = false;  // the end mark's slot, rather than a deleted entry's
};

// The first slot that a new entry may take.
std::optional<FreeSlot> freeSlot(const FolderSlots& folder);

}  // namespace tavro
