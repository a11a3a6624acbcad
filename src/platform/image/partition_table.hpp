// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/image/refusal.hpp"

namespace tavro {

inline constexpr std::size_t kSectorSize = 512;

// One entry of a disk's MBR partition table, or of the chain of logical partitions inside its
// extended partition.
struct Partition {
    // As fdisk -l numbers them: primary partitions by their slot (1-4, empty slots skipped but
    // counted), logical ones from 5 in the order of their chain.
    int number = 0;
    std::uint8_t type = 0;
    // In sectors from the start of the disk.
    std::uint64_t firstSector = 0;
    std::uint64_t sectorCount = 0;

    bool isExtended() const { return type == 0x05 || type == 0x0F || type == 0x85; }
    // The types DOS and Windows give FAT12 and FAT16 partitions, hidden ones included; the FAT32
    // types too, so that such a partition is found and then refused for what it is.
    bool isFat() const;
};

// Reads one 512-byte sector of the disk by its number; false when there is no such sector.
using SectorReader = std::function<bool(std::uint64_t sector, std::span<std::uint8_t> bytes)>;

// Whether sector 0 holds an MBR partition table: the 55 AA signature and four entries whose
// boot flags are 00 or 80.
bool hasPartitionTable(std::span<const std::uint8_t> sector0);

struct PartitionTable {
    // In the order fdisk -l lists them.
    std::vector<Partition> partitions;
    // Why the chain of logical partitions ends early (it leaves the extended partition, loops
    // or cannot be read); none when it ends as it should. The partitions before the break are
    // listed, so that a primary partition stays usable.
    std::optional<std::string> chainProblem;
};

// The partitions of a disk whose sector 0 (`sector0`) holds a partition table. A GUID
// partition table's protective entry is refused.
Expected<PartitionTable, Refusal> readPartitionTable(std::span<const std::uint8_t> sector0,
                                                     const SectorReader& readSector);

}  // namespace tavro
