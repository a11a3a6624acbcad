// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/image/boot_sector.hpp"
#include "platform/image/refusal.hpp"

namespace tavro {

// One cluster entry changed in memory: what it held before its first change, and now.
struct FatEntryChange {
    std::uint32_t cluster = 0;
    std::uint32_t before = 0;
    std::uint32_t after = 0;
};

// The first FAT of a volume, held in memory: cluster entries read and changed, chains walked
// with every step checked, and the entries that changed remembered, so that exactly those are
// written into each FAT copy as the disk holds it.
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
    // The entries changed since the last call, in order of clusters; an entry set back to what
    // it held is no change.
    std::vector<FatEntryChange> takeChanges();
    // The first and the last sector of the FAT (numbered from 0) that hold the entry of
    // `cluster`: two for a FAT12 entry across a sector boundary.
    std::pair<std::uint32_t, std::uint32_t> sectorsOf(std::uint32_t cluster) const;
    // Sector `sector` (from 0) as a FAT copy on the disk holds it, in place of the one held here;
    // no change is recorded.
    void setSector(std::uint32_t sector, std::span<const std::uint8_t> bytes);

  private:
    FatType type_;
    std::uint32_t clusterCount_;
    std::vector<std::uint8_t> bytes_;
    std::map<std::uint32_t, FatEntryChange> changes_;
};

}  // namespace tavro
