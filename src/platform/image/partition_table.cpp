// SPDX-License-Identifier: MIT
#include "platform/image/partition_table.hpp"

#include <array>
#include <optional>
#include <set>

#include "platform/image/image_reasons.hpp"

namespace tavro {

namespace {

constexpr std::size_t kTableOffset = 446;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint8_t kProtectiveGpt = 0xEE;
// fdisk itself stops at 60 partitions in all; a chain this long is taken for a broken one.
constexpr int kMostLogical = 128;

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at + 3]} << 24 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 1]} << 8 | bytes[at];
}

struct RawEntry {
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint32_t start = 0;
    std::uint32_t sectors = 0;

    bool isExtended() const { return Partition{0, type, 0, 0}.isExtended(); }
};

RawEntry entryAt(std::span<const std::uint8_t> sector, int slot) {
    const std::size_t at = kTableOffset + static_cast<std::size_t>(slot) * kEntrySize;
    return RawEntry{sector[at], sector[at + 4], littleEndian32(sector, at + 8),
                    littleEndian32(sector, at + 12)};
}

bool hasSignature(std::span<const std::uint8_t> sector) {
    return sector.size() >= kSectorSize && sector[510] == 0x55 && sector[511] == 0xAA;
}

// Follows the chain of extended boot records from the extended partition at `extended`, as
// fdisk does: in each record the first non-empty entry of another type is the logical
// partition and the first non-empty extended entry points at the next record, counted from the
// extended partition's start. Records without a logical partition add no number.
void readLogicalPartitions(const Partition& extended, const SectorReader& readSector,
                           PartitionTable& table) {
    std::set<std::uint64_t> visited;
    std::array<std::uint8_t, kSectorSize> record{};
    std::uint64_t recordSector = extended.firstSector;
    int number = 5;
    for (;;) {
        if (recordSector < extended.firstSector ||
            recordSector >= extended.firstSector + extended.sectorCount) {
            table.chainProblem = image_reasons::kLogicalChainLeaves;
            return;
        }
        if (!visited.insert(recordSector).second) {
            table.chainProblem = image_reasons::kLogicalChainLoops;
            return;
        }
        if (number - 5 >= kMostLogical) {
            table.chainProblem = image_reasons::kTooManyLogical;
            return;
        }
        if (!readSector(recordSector, record)) {
            table.chainProblem = image_reasons::kLogicalChainLeaves;
            return;
        }
        std::optional<RawEntry> logical;
        std::optional<RawEntry> link;
        for (int slot = 0; slot < 4; ++slot) {
            const RawEntry entry = entryAt(record, slot);
            if (entry.sectors == 0) {
                continue;
            }
            if (entry.isExtended()) {
                if (!link) {
                    link = entry;
                }
            } else if (entry.type != 0 && !logical) {
                logical = entry;
            }
        }
        if (logical) {
            table.partitions.push_back(Partition{number++, logical->type,
                                                 recordSector + logical->start, logical->sectors});
        }
        if (!link) {
            return;
        }
        recordSector = extended.firstSector + link->start;
    }
}

}  // namespace

bool Partition::isFat() const {
    switch (type) {
        case 0x01:  // FAT12
        case 0x04:  // FAT16 under 32 MiB
        case 0x06:  // FAT16
        case 0x0B:  // FAT32
        case 0x0C:  // FAT32, LBA
        case 0x0E:  // FAT16, LBA
        case 0x11:  // the same, hidden
        case 0x14:
        case 0x16:
        case 0x1B:
        case 0x1C:
        case 0x1E:
            return true;
        default:
            return false;
    }
}

bool hasPartitionTable(std::span<const std::uint8_t> sector0) {
    if (!hasSignature(sector0)) {
        return false;
    }
    for (int slot = 0; slot < 4; ++slot) {
        const std::uint8_t status = entryAt(sector0, slot).status;
        if (status != 0x00 && status != 0x80) {
            return false;
        }
    }
    return true;
}

Expected<PartitionTable, Refusal> readPartitionTable(std::span<const std::uint8_t> sector0,
                                                     const SectorReader& readSector) {
    PartitionTable table;
    std::optional<Partition> extended;
    for (int slot = 0; slot < 4; ++slot) {
        const RawEntry entry = entryAt(sector0, slot);
        if (entry.type == kProtectiveGpt) {
            return Refusal{std::string(image_reasons::kGuidPartitionTable)};
        }
        // fdisk lists every entry with sectors, whatever its type.
        if (entry.sectors == 0) {
            continue;
        }
        const Partition partition{slot + 1, entry.type, entry.start, entry.sectors};
        table.partitions.push_back(partition);
        // fdisk follows the first extended partition only, and one that starts at sector 0
        // would be the table itself.
        if (partition.isExtended() && !extended && entry.start != 0) {
            extended = partition;
        }
    }
    if (extended) {
        readLogicalPartitions(*extended, readSector, table);
    }
    return table;
}

}  // namespace tavro
