// SPDX-License-Identifier: MIT
#include "platform/image/boot_sector.hpp"

#include <bit>

#include "platform/image/image_reasons.hpp"

namespace tavro {

namespace {

// Turns the first sector of a FAT12 or FAT16 volume into a FatGeometry, or into a refusal that
// gives the first thing found wrong. The fields are read at fixed offsets through the
// little-endian helpers, and each check clears the way for the arithmetic after it: the offsets,
// the division into clusters and the choice of FAT type rely on values already tested. Reordering
// the checks can therefore bring a division by zero or an unsigned wrap.
std::uint32_t littleEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at + 1]} << 8 | bytes[at];
}

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return littleEndian16(bytes, at + 2) << 16 | littleEndian16(bytes, at);
}

// Cluster counts at which DOS takes a volume for FAT16 and for FAT32.
constexpr std::uint32_t kFat16Clusters = 4085;
constexpr std::uint32_t kFat32Clusters = 65525;

Refusal refused(std::string_view reason) {
    return Refusal{std::string(reason)};
}

}  // namespace

bool startsWithJump(std::span<const std::uint8_t> sector) {
    return sector.size() >= 3 && (sector[0] == 0xEB || sector[0] == 0xE9);
}

Expected<FatGeometry, Refusal> parseBootSector(std::span<const std::uint8_t> sector,
                                               std::uint64_t availableSectors) {
    if (sector.size() < 512 || !startsWithJump(sector)) {
        return refused(image_reasons::kNoBootSector);
    }
    const std::uint32_t bytesPerSector = littleEndian16(sector, 11);
    // FatGeometry multiplies by a fixed 512 in its offsets, so another sector size would misplace
    // the FATs, the root folder and the data.
    if (bytesPerSector != 512) {
        return Refusal{image_reasons::sectorSize(bytesPerSector)};
    }
    FatGeometry geometry;
    geometry.sectorsPerCluster = sector[13];
    // Zero is ruled out before the cluster count below divides by this value.
    if (geometry.sectorsPerCluster == 0 || !std::has_single_bit(geometry.sectorsPerCluster)) {
        return refused(image_reasons::kSectorsPerCluster);
    }
    geometry.reservedSectors = littleEndian16(sector, 14);
    // The boot sector is itself a reserved sector; with none, fatOffset(0) would be 0 and the
    // first FAT would lie over it.
    if (geometry.reservedSectors == 0) {
        return refused(image_reasons::kNoReservedSector);
    }
    geometry.fatCount = sector[16];
    geometry.rootEntryCount = littleEndian16(sector, 17);
    geometry.sectorsPerFat = littleEndian16(sector, 22);
    // FAT32 keeps its root folder in clusters and its FAT size in a field of its own: both
    // fields here are 0, and that one is not. Anything else is a FAT12 or FAT16 boot sector with
    // a field that is wrong.
    if (geometry.rootEntryCount == 0 && geometry.sectorsPerFat == 0 &&
        littleEndian32(sector, 36) != 0) {
        return refused(image_reasons::kFat32);
    }
    if (geometry.rootEntryCount == 0) {
        return refused(image_reasons::kNoRootEntries);
    }
    if (geometry.sectorsPerFat == 0) {
        return refused(image_reasons::kNoSectorsPerFat);
    }
    if (geometry.fatCount != 1 && geometry.fatCount != 2) {
        return refused(image_reasons::kFatCount);
    }
    const std::uint8_t media = sector[21];
    // Accepts 0xF0 and 0xF8 to 0xFF.
    if (media != 0xF0 && media < 0xF8) {
        return refused(image_reasons::kMediaDescriptor);
    }
    // The 16-bit total wins when it is set; the 32-bit one at offset 32 serves volumes of more
    // than 65535 sectors.
    const std::uint32_t smallTotal = littleEndian16(sector, 19);
    geometry.totalSectors = smallTotal != 0 ? smallTotal : littleEndian32(sector, 32);
    if (geometry.totalSectors == 0) {
        return refused(image_reasons::kNoSectors);
    }
    if (geometry.totalSectors > availableSectors) {
        return Refusal{image_reasons::volumePastEnd(geometry.totalSectors, availableSectors)};
    }
    // With 1 reserved sector, 2 FATs of 9 sectors and 224 root entries (14 sectors), data starts
    // at sector 33. A total of 2880 sectors at 1 per cluster then gives 2847 clusters, hence
    // FAT12.
    const std::uint64_t dataSector = geometry.dataOffset() / 512;
    if (dataSector >= geometry.totalSectors) {
        return refused(image_reasons::kNoDataArea);
    }
    const std::uint64_t clusters =
        (geometry.totalSectors - dataSector) / geometry.sectorsPerCluster;
    if (clusters == 0) {
        return refused(image_reasons::kNoClusters);
    }
    if (clusters >= kFat32Clusters) {
        return refused(image_reasons::kFat32);
    }
    geometry.clusterCount = static_cast<std::uint32_t>(clusters);
    geometry.type = clusters < kFat16Clusters ? FatType::Fat12 : FatType::Fat16;
    // Entries 0 and 1 are reserved; FAT12 packs two entries into three bytes.
    const std::uint64_t fatBytes = std::uint64_t{geometry.sectorsPerFat} * 512;
    // 9 sectors of FAT12 hold 4608 * 2 / 3 = 3072 entries, enough for 2847 clusters and the 2
    // reserved ones.
    const std::uint64_t entries = geometry.type == FatType::Fat12 ? fatBytes * 2 / 3 : fatBytes / 2;
    if (entries < clusters + 2) {
        return refused(image_reasons::kFatTooSmall);
    }
    return geometry;
}

}  // namespace tavro
