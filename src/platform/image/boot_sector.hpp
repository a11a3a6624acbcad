// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "platform/image/refusal.hpp"

namespace tavro {

enum class FatType { Fat12, Fat16 };

// The layout of a FAT12 or FAT16 volume, from its boot sector, checked to be consistent and to
// fit where the volume lies. Offsets count in bytes from the volume's first sector.
struct FatGeometry {
    FatType type = FatType::Fat12;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t reservedSectors = 0;
    std::uint32_t fatCount = 0;
    std::uint32_t sectorsPerFat = 0;
    std::uint32_t rootEntryCount = 0;
    std::uint64_t totalSectors = 0;
    // Data clusters, numbered 2 to clusterCount + 1.
    std::uint32_t clusterCount = 0;

    std::uint32_t clusterBytes() const { return sectorsPerCluster * 512; }
    std::uint32_t rootSectors() const { return (rootEntryCount * 32 + 511) / 512; }
    std::uint64_t fatOffset(std::uint32_t copy) const {
        return (std::uint64_t{reservedSectors} + std::uint64_t{copy} * sectorsPerFat) * 512;
    }
    std::uint64_t rootOffset() const { return fatOffset(fatCount); }
    std::uint64_t dataOffset() const { return rootOffset() + std::uint64_t{rootSectors()} * 512; }
    // Where cluster `cluster` (2 or more) starts.
    std::uint64_t clusterOffset(std::uint32_t cluster) const {
        return dataOffset() + std::uint64_t{cluster - 2} * clusterBytes();
    }
    std::uint32_t lastCluster() const { return clusterCount + 1; }
};

// Whether the sector starts as a DOS boot sector does: a short or a near jump.
bool startsWithJump(std::span<const std::uint8_t> sector);

// The geometry of the volume whose boot sector is `sector` (512 bytes), in a partition or
// image of `availableSectors` sectors; a refusal that names what is wrong with it otherwise.
// FAT12 or FAT16 follows from the number of clusters, as DOS decides it.
Expected<FatGeometry, Refusal> parseBootSector(std::span<const std::uint8_t> sector,
                                               std::uint64_t availableSectors);

}  // namespace tavro
