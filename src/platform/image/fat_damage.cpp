// SPDX-License-Identifier: MIT
#include "platform/image/fat_damage.hpp"

#include <vector>

#include "platform/image/directory_entry.hpp"
#include "platform/image/fat_folder.hpp"
#include "platform/image/image_reasons.hpp"

namespace tavro {

// Walks the folder tree from the root with a stack of first clusters instead of recursion, and
// stops at the first damage. One bitmap of used clusters is shared by the whole walk, so chains
// that meet are found even when their entries lie in different folders.
Expected<Success, Refusal> findDamage(const FatVolumeState& state) {
    const FatTable& fat = state.fat;
    std::vector<bool> used(state.geometry.lastCluster() + 1, false);
    const auto claim = [&used](const std::vector<std::uint32_t>& clusters) {
        for (const std::uint32_t cluster : clusters) {
            if (used[cluster]) {
                return false;
            }
            used[cluster] = true;
        }
        return true;
    };
    std::vector<std::uint32_t> folders{0};
    while (!folders.empty()) {
        const std::uint32_t folderCluster = folders.back();
        folders.pop_back();
        const Expected<FolderSlots, Refusal> folder =
            readFolder(state.fatPlace(), state.fat, folderCluster);
        if (!folder) {
            return folder.failure();
        }
        for (std::size_t index = 0; index < folder->count(); ++index) {
            const SlotKind kind = slotKind(folder->slot(index));
            if (kind == SlotKind::End) {
                break;
            }
            // Dot entries must be skipped: following ".." would claim the parent's chain a second
            // time and report a sound volume as cross-linked.
            if (kind != SlotKind::Entry) {
                continue;
            }
            const DirectoryEntry entry = parseEntry(folder->slot(index));
            // First cluster 0 means no chain, which is right only for an empty file.
            if (entry.firstCluster == 0) {
                if (entry.isFolder()) {
                    return Refusal{std::string(image_reasons::kFolderWithoutCluster)};
                }
                if (entry.size > 0) {
                    return Refusal{std::string(image_reasons::kChainShorterThanFile)};
                }
                continue;
            }
            const Expected<std::vector<std::uint32_t>, Refusal> chain =
                fat.chain(entry.firstCluster);
            if (!chain) {
                return chain.failure();
            }
            // With 2048-byte clusters a file of 5000 bytes needs 3; a longer chain passes.
            if (!entry.isFolder() &&
                chain->size() < ceilingDivide(entry.size, state.geometry.clusterBytes())) {
                return Refusal{std::string(image_reasons::kChainShorterThanFile)};
            }
            // Claimed before the folder is pushed, so a folder that leads back to one already
            // claimed is refused here and the walk ends.
            if (!claim(*chain)) {
                return Refusal{std::string(image_reasons::kCrossLinked)};
            }
            if (entry.isFolder()) {
                folders.push_back(entry.firstCluster);
            }
        }
    }
    return Success{};
}

}  // namespace tavro
