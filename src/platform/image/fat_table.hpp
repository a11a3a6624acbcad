// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "platform/image/boot_sector.hpp"
#include "platform/image/refusal.hpp"

namespace tavro {

// The first FAT of a volume, held in memory: cluster entries read and changed, chains walked
// with every step checked, and the sectors that changed remembered so that exactly those are
// written out to every FAT copy.
class FatTable {
  public:
    // `bytes` is one whole FAT copy (sectorsPerFat sectors).
    FatTable(const FatGeometry& geometry, std::vector<std::uint8_t> bytes);

    std::uint32_t entry(std::uint32_t cluster) const;
    void setEntry(std::uint32_t cluster, std::uint32_t value);

    // The value that ends a chain, as DOS writes it.
    std::uint32_t endOfChain() const { return type_ == FatType::Fat12 ? 0xFFF : 0xFFFF; }
    bool isEndOfChain(std::uint32_t value) const {
        return value >= (type_ == FatType::Fat12 ? 0xFF8U : 0xFFF8U);
    }
    bool isFree(std::uint32_t cluster) const { return entry(cluster) == 0; }
    std::uint32_t lastCluster() const { return clusterCount_ + 1; }
    bool isDataCluster(std::uint32_t cluster) const {
        return cluster >= 2 && cluster <= lastCluster();
    }
    std::uint32_t freeCount() const;

    // The clusters of the chain that starts at `first`, in order; a refusal when it starts or
    // goes outside the data clusters, runs into a free or bad cluster, or loops. Costs at most
    // one step per cluster of the volume.
    Expected<std::vector<std::uint32_t>, Refusal> chain(std::uint32_t first) const;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // The sectors of the FAT (numbered from 0) changed since the last call.
    std::set<std::uint32_t> takeChangedSectors();

  private:
    void markChanged(std::size_t byteOffset);

    FatType type_;
    std::uint32_t clusterCount_;
    std::vector<std::uint8_t> bytes_;
    std::set<std::uint32_t> changedSectors_;
};

}  // namespace tavro
