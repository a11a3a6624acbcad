// SPDX-License-Identifier: MIT
#include "platform/image/boot_sector.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/image/image_reasons.hpp"
#include "support/fat_disk.hpp"

namespace tavro {
namespace {

using testing::FatDisk;
using testing::ImageFolder;
using testing::runTool;

using Bytes = std::vector<std::uint8_t>;

// Takes the first 512 bytes of the image, the part that parseBootSector reads. The copy turns the
// string's chars into unsigned bytes, so that the tests can patch single fields by offset.
Bytes bootSectorOf(const std::filesystem::path& image) {
    const std::string bytes = testing::fileRange(image, 0, 512);
    return Bytes(bytes.begin(), bytes.end());
}

// The number that fsck.fat -v prints before `label` on one of its lines, or after it when
// `after` ("starts at byte 512").
std::uint64_t fsckNumber(const std::string& report, const std::string& label, bool after = false) {
    // The first match counts, so a label has to be long enough to occur first on the line that is
    // meant.
    const std::size_t at = report.find(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << label << "\" in what " << testing::toolVersion("fsck.fat")
                      << " -v printed:\n"
                      << report;
        // ADD_FAILURE marks the test as failed but does not leave it, and an ASSERT cannot be used
        // in a function that returns a value. The 0 lets the caller go on to its other
        // comparisons.
        return 0;
    }
    // stoull stops at the first character that is not a digit, so whatever follows the number on
    // the line does no harm.
    if (after) {
        return std::stoull(report.substr(at + label.size()));
    }
    // When the label is on the report's first line, rfind gives npos, and adding 1 wraps it to 0,
    // the start of the report. The number has to come first on its line, with nothing but blanks
    // before it.
    const std::size_t lineStart = report.rfind('\n', at) + 1;
    return std::stoull(report.substr(lineStart, at - lineStart));
}

// Volumes made by mkfs.fat with the layouts DOS and Windows 3.1 used, read as fsck.fat -v
// reads them.
TEST(BootSector, GeometryAsFsckReadsIt) {
    ImageFolder folder;
    const std::filesystem::path image = folder.path() / "volume.img";
    // The two 16 MiB rows differ in cluster size alone: 32,768 sectors make at most 2,048 clusters
    // of 16, which is FAT12, but about 8,000 clusters of 4, which is FAT16. From 64 MiB up the
    // sector total no longer fits in 16 bits, so these rows exercise the 32-bit field.
    const struct {
        std::uint64_t kib;
        std::vector<std::string> options;
        FatType type;
    } volumes[] = {
        {1440, {"-F", "12"}, FatType::Fat12},
        {1440, {"-F", "12", "-s", "2", "-f", "1", "-r", "224"}, FatType::Fat12},
        {720, {"-F", "12", "-s", "2", "-r", "112"}, FatType::Fat12},
        {16 * 1024, {"-F", "12", "-s", "16"}, FatType::Fat12},
        {16 * 1024, {"-F", "16", "-s", "4"}, FatType::Fat16},
        {64 * 1024, {"-F", "16", "-R", "8", "-f", "1"}, FatType::Fat16},
        {200 * 1024, {"-F", "16", "-s", "8", "-r", "1024"}, FatType::Fat16},
        {1024 * 1024, {"-F", "16", "-s", "32"}, FatType::Fat16},
    };
    for (const auto& volume : volumes) {
        FatDisk::bare(image, volume.kib, volume.options);
        const std::string report = runTool({"fsck.fat", "-n", "-v", image.string()}).output;
        // The size in KiB times 2 is the number of 512-byte sectors available: 1440 KiB gives
        // 2,880.
        const Expected<FatGeometry, Refusal> geometry =
            parseBootSector(bootSectorOf(image), volume.kib * 2);
        // This has to stop the test, since the comparisons below read the geometry, which is there
        // only on success.
        ASSERT_TRUE(geometry.ok()) << geometry.failure().reason << "\n" << report;
        EXPECT_EQ(geometry->type, volume.type) << report;
        EXPECT_EQ(geometry->clusterBytes(), fsckNumber(report, " bytes per cluster"));
        EXPECT_EQ(geometry->fatOffset(0), fsckNumber(report, "First FAT starts at byte ", true));
        EXPECT_EQ(geometry->fatCount, fsckNumber(report, " FATs, "));
        EXPECT_EQ(geometry->sectorsPerFat * 512ULL, fsckNumber(report, " bytes per FAT"));
        EXPECT_EQ(geometry->rootOffset(),
                  fsckNumber(report, "Root directory starts at byte ", true));
        EXPECT_EQ(geometry->rootEntryCount, fsckNumber(report, " root directory entries"));
        EXPECT_EQ(geometry->dataOffset(), fsckNumber(report, "Data area starts at byte ", true));
        EXPECT_EQ(geometry->clusterCount, fsckNumber(report, " data clusters"));
        EXPECT_EQ(geometry->totalSectors, fsckNumber(report, " sectors total"));
    }
}

// Low byte first, as FAT stores its fields: 4096 (0x1000) becomes 00 10. Bits above the lower 16
// are dropped, and `at + 1` must lie inside the sector.
void put16(Bytes& sector, std::size_t at, std::uint32_t value) {
    sector[at] = static_cast<std::uint8_t>(value);
    sector[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Low half first: 70000 (0x11170) becomes 70 11 01 00.
void put32(Bytes& sector, std::size_t at, std::uint32_t value) {
    put16(sector, at, value & 0xFFFF);
    put16(sector, at + 2, value >> 16);
}

// A boot sector that lies, one field at a time, taken from a 16 MiB FAT16 volume (32,768
// sectors, 4 per cluster, 4 reserved, two FATs of 32 sectors, 512 root entries).
TEST(BootSector, BootSectorsThatLie) {
    ImageFolder folder;
    const std::filesystem::path image = folder.path() / "volume.img";
    FatDisk::bare(image, 16 * 1024, {"-F", "16", "-s", "4", "-R", "4", "-r", "512"});
    const Bytes good = bootSectorOf(image);
    // The untouched sector must parse, or a refusal below could come from something other than the
    // lie.
    ASSERT_TRUE(parseBootSector(good, 32768).ok());

    // Each lie must give exactly its own reason. With 32,700 reserved sectors the metadata takes
    // 32,700 + 64 + 32 = 32,796 sectors, more than the volume's 32,768. With 8 sectors per FAT
    // there is room for 2,048 entries of 16 bits, while the volume then has (32,768 - 52) / 4 =
    // 8,179 clusters.
    const struct {
        const char* name;
        std::function<void(Bytes&)> lie;
        std::string reason;
        std::uint64_t available = 32768;
    } cases[] = {
        {"NoJump", [](Bytes& sector) { sector[0] = 0x00; },
         std::string(image_reasons::kNoBootSector)},
        {"LargeSectors", [](Bytes& sector) { put16(sector, 11, 4096); },
         image_reasons::sectorSize(4096)},
        {"SectorsPerClusterZero", [](Bytes& sector) { sector[13] = 0; },
         std::string(image_reasons::kSectorsPerCluster)},
        {"SectorsPerClusterThree", [](Bytes& sector) { sector[13] = 3; },
         std::string(image_reasons::kSectorsPerCluster)},
        {"NoReservedSectors", [](Bytes& sector) { put16(sector, 14, 0); },
         std::string(image_reasons::kNoReservedSector)},
        {"NoFats", [](Bytes& sector) { sector[16] = 0; }, std::string(image_reasons::kFatCount)},
        {"ThreeFats", [](Bytes& sector) { sector[16] = 3; }, std::string(image_reasons::kFatCount)},
        // Each of the two fields that FAT32 sets to 0 is named when it alone is 0, and both
        // are when FAT32's own FAT size is not there either.
        {"NoRootEntries", [](Bytes& sector) { put16(sector, 17, 0); },
         std::string(image_reasons::kNoRootEntries)},
        {"NoSectorsPerFat", [](Bytes& sector) { put16(sector, 22, 0); },
         std::string(image_reasons::kNoSectorsPerFat)},
        {"BothZeroWithoutAFat32Size",
         [](Bytes& sector) {
             // A FAT16 sector keeps other data at offset 36, which would pass for a FAT32 FAT size
             // once both 16-bit fields are 0, so it is cleared too.
             put16(sector, 17, 0);
             put16(sector, 22, 0);
             put32(sector, 36, 0);
         },
         std::string(image_reasons::kNoRootEntries)},
        {"MediaDescriptor", [](Bytes& sector) { sector[21] = 0x12; },
         std::string(image_reasons::kMediaDescriptor)},
        {"NoSectors",
         [](Bytes& sector) {
             // The 32-bit total at 32 counts when the 16-bit one at 19 is 0, so only clearing both
             // leaves no total.
             put16(sector, 19, 0);
             put32(sector, 32, 0);
         },
         std::string(image_reasons::kNoSectors)},
        {"MoreSectorsThanThePartition", [](Bytes&) {}, image_reasons::volumePastEnd(32768, 32767),
         32767},
        {"LargeTotalPastTheImage",
         [](Bytes& sector) {
             put16(sector, 19, 0);
             put32(sector, 32, 0x7FFFFFFF);
         },
         image_reasons::volumePastEnd(0x7FFFFFFF, 32768)},
        {"MetadataFillsTheVolume", [](Bytes& sector) { put16(sector, 14, 32700); },
         std::string(image_reasons::kNoDataArea)},
        {"FatTooSmall", [](Bytes& sector) { put16(sector, 22, 8); },
         std::string(image_reasons::kFatTooSmall)},
        {"TooManyClustersForFat16",
         [](Bytes& sector) {
             // One sector per cluster leaves 70,000 - 100 = 69,900 clusters, more than the 65,524
             // that FAT16 can have. The available sectors are raised to 70,000 as well, or the
             // volume would be refused for running past the end. Its FATs are also too small for
             // that many clusters, so the expected reason requires the cluster count to be judged
             // first.
             sector[13] = 1;
             put16(sector, 19, 0);
             put32(sector, 32, 70000);
         },
         std::string(image_reasons::kFat32), 70000},
    };
    for (const auto& lying : cases) {
        // A fresh copy for each case keeps the lies from adding up.
        Bytes sector = good;
        lying.lie(sector);
        const Expected<FatGeometry, Refusal> geometry = parseBootSector(sector, lying.available);
        ASSERT_FALSE(geometry.ok()) << lying.name;
        EXPECT_EQ(geometry.failure().reason, lying.reason) << lying.name;
    }
}

// FAT12 ends below 4,085 clusters: the 16 MiB volume's layout with one sector per cluster
// keeps its data from sector 100 (4 reserved, two FATs of 32, 32 of root entries) and so holds
// as many clusters as its sectors past 100.
// A real FAT32 volume, as mkfs.fat makes it, is named as one.
TEST(BootSector, AFat32VolumeIsNamed) {
    ImageFolder folder;
    const std::filesystem::path image = folder.path() / "volume.img";
    // 40 MiB is 81,920 sectors. With one per cluster, the FATs still leave well over 65,524
    // clusters, so the volume is FAT32 by its count too.
    FatDisk::bare(image, 40 * 1024, {"-F", "32", "-s", "1"});
    const Expected<FatGeometry, Refusal> geometry = parseBootSector(bootSectorOf(image), 81920);
    ASSERT_FALSE(geometry.ok());
    EXPECT_EQ(geometry.failure().reason, image_reasons::kFat32);
}

// With 100 sectors before the data, a total of 4,184 sectors gives 4,084 clusters and FAT12, and
// 4,185 gives 4,085 and FAT16. The FATs of 32 sectors hold 8,192 entries of 16 bits, enough for
// both.
TEST(BootSector, TypeChangesAt4085Clusters) {
    ImageFolder folder;
    const std::filesystem::path image = folder.path() / "volume.img";
    FatDisk::bare(image, 16 * 1024, {"-F", "16", "-s", "4", "-R", "4", "-r", "512"});
    const struct {
        std::uint32_t clusters;
        FatType type;
    } cases[] = {{4084, FatType::Fat12}, {4085, FatType::Fat16}};
    for (const auto& boundary : cases) {
        Bytes sector = bootSectorOf(image);
        sector[13] = 1;
        put16(sector, 19, 100 + boundary.clusters);
        // The volume now claims far fewer sectors than the 32,768 available, which is accepted:
        // only a total beyond them is refused.
        const Expected<FatGeometry, Refusal> geometry = parseBootSector(sector, 32768);
        ASSERT_TRUE(geometry.ok()) << geometry.failure().reason;
        // Checking the count first shows that the sector really sits on the intended side of the
        // boundary.
        EXPECT_EQ(geometry->clusterCount, boundary.clusters);
        EXPECT_EQ(geometry->type, boundary.type) << boundary.clusters << " clusters";
    }
}

}  // namespace
}  // namespace tavro
