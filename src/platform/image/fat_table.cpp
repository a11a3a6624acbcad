// SPDX-License-Identifier: MIT
#include "platform/image/fat_table.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/image/image_reasons.hpp"

namespace tavro {

// Holds one FAT copy as raw bytes and decodes or encodes its 12-bit or 16-bit entries in place.
// Changes made through `setEntry` go into the bytes at once and into a log, which `takeChanges`
// hands over and empties. `setSector` replaces bytes without touching that log, so pending changes
// have to be taken first, or their `before` values no longer describe the bytes. Data clusters are
// numbered from 2 to `lastCluster()`, and callers must not ask for an entry beyond that.
FatTable::FatTable(const FatGeometry& geometry, std::vector<std::uint8_t> bytes)
    : type_(geometry.type), clusterCount_(geometry.clusterCount), bytes_(std::move(bytes)) {
    // The boot sector's check makes the FAT large enough for every cluster.
    assert(bytes_.size() >= (type_ == FatType::Fat12 ? std::size_t{lastCluster()} * 3 / 2 + 2
                                                     : (std::size_t{lastCluster()} + 1) * 2));
}

std::uint32_t FatTable::entry(std::uint32_t cluster) const {
    assert(cluster <= lastCluster());
    if (type_ == FatType::Fat16) {
        const std::size_t at = std::size_t{cluster} * 2;
        return std::uint32_t{bytes_[at + 1]} << 8 | bytes_[at];
    }
    // Two entries share three bytes: an even cluster takes the low twelve bits of its pair.
    const std::size_t at = std::size_t{cluster} * 3 / 2;
    // Bytes 3 to 5 holding 03 40 00 give cluster 2 the pair 0x4003, so entry 0x003, and cluster 3
    // the pair 0x0040, so entry 0x004.
    const std::uint32_t pair = std::uint32_t{bytes_[at + 1]} << 8 | bytes_[at];
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

void FatTable::setEntry(std::uint32_t cluster, std::uint32_t value) {
    assert(cluster <= lastCluster());
    // Only the first change of a cluster records `before`, and it must do so before the bytes
    // below are overwritten. An entry going from 5 to 0 to 9 is logged as 5 to 9.
    const auto [change, first] = changes_.try_emplace(cluster, FatEntryChange{cluster, 0, 0});
    if (first) {
        change->second.before = entry(cluster);
    }
    change->second.after = value;
    if (type_ == FatType::Fat16) {
        const std::size_t at = std::size_t{cluster} * 2;
        bytes_[at] = static_cast<std::uint8_t>(value);
        bytes_[at + 1] = static_cast<std::uint8_t>(value >> 8);
        return;
    }
    const std::size_t at = std::size_t{cluster} * 3 / 2;
    if ((cluster & 1) != 0) {
        // The low half of this byte belongs to the even neighbour and must survive. Writing 0xABC
        // to cluster 3 puts C into the high half of byte 4 and AB into byte 5.
        bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & 0x0F) | ((value << 4) & 0xF0));
        bytes_[at + 1] = static_cast<std::uint8_t>(value >> 4);
    } else {
        bytes_[at] = static_cast<std::uint8_t>(value);
        // Here the high half of the second byte is the odd neighbour's and is kept.
        bytes_[at + 1] = static_cast<std::uint8_t>((bytes_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

std::uint32_t FatTable::freeCount() const {
    std::uint32_t count = 0;
    for (std::uint32_t cluster = 2; cluster <= lastCluster(); ++cluster) {
        if (entry(cluster) == 0) {
            ++count;
        }
    }
    return count;
}

Expected<std::vector<std::uint32_t>, Refusal> FatTable::chain(std::uint32_t first) const {
    std::vector<std::uint32_t> clusters;
    std::uint32_t cluster = first;
    for (;;) {
        // Tested before `entry` is called, which needs a cluster within the table. A first cluster
        // of 0 is refused here too.
        if (!isDataCluster(cluster)) {
            return Refusal{std::string(image_reasons::kClusterOutOfRange)};
        }
        // A chain longer than the volume has clusters must pass one of them twice.
        if (clusters.size() == clusterCount_) {
            return Refusal{std::string(image_reasons::kChainLoops)};
        }
        clusters.push_back(cluster);
        const std::uint32_t next = entry(cluster);
        if (isEndOfChain(next)) {
            return clusters;
        }
        if (next == 0) {
            return Refusal{std::string(image_reasons::kChainReachesFree)};
        }
        // The bad-cluster mark is 0xFF7 on FAT12 and 0xFFF7 on FAT16, eight below the end value.
        if (next == endOfChain() - 8) {
            return Refusal{std::string(image_reasons::kChainReachesBad)};
        }
        cluster = next;
    }
}

std::vector<FatEntryChange> FatTable::takeChanges() {
    std::vector<FatEntryChange> changes;
    // The log is emptied even when no net change is left, which `writeFatChanges` relies on to
    // forget the entries it has just undone.
    for (const auto& [cluster, change] : std::exchange(changes_, {})) {
        if (change.before != change.after) {
            changes.push_back(change);
        }
    }
    return changes;
}

std::pair<std::uint32_t, std::uint32_t> FatTable::sectorsOf(std::uint32_t cluster) const {
    // A FAT12 entry lies in the two bytes from cluster * 3 / 2 and may straddle two sectors.
    const std::size_t first =
        type_ == FatType::Fat16 ? std::size_t{cluster} * 2 : std::size_t{cluster} * 3 / 2;
    // FAT12 cluster 341 starts at byte 511, so it lies in sectors 0 and 1. A FAT16 entry starts at
    // an even byte and never straddles.
    return {static_cast<std::uint32_t>(first / 512), static_cast<std::uint32_t>((first + 1) / 512)};
}

void FatTable::setSector(std::uint32_t sector, std::span<const std::uint8_t> bytes) {
    assert(bytes.size() == 512 && (std::size_t{sector} + 1) * 512 <= bytes_.size());
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<long>(sector) * 512);
}

}  // namespace tavro
