// SPDX-License-Identifier: MIT
#include "platform/image/fat_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image/image_reasons.hpp"
#include "support/fat_disk.hpp"

namespace tavro {
namespace {

using testing::FatDisk;
using testing::fileRange;
using testing::ImageFolder;
using testing::runToolOrFail;

// Parses the image's own boot sector to find the first FAT, then copies those bytes into a table
// in memory. The table is a snapshot: what mtools writes to the image afterwards does not show in
// it, so call this once the disk has its final files.
FatTable firstFatOf(const std::filesystem::path& image) {
    const std::string boot = fileRange(image, 0, 512);
    const Expected<FatGeometry, Refusal> geometry = parseBootSector(
        std::span(reinterpret_cast<const std::uint8_t*>(boot.data()), boot.size()), 1 << 30);
    EXPECT_TRUE(geometry.ok());
    const std::string fat =
        fileRange(image, geometry->fatOffset(0), geometry->sectorsPerFat * 512ULL);
    return FatTable(*geometry, std::vector<std::uint8_t>(fat.begin(), fat.end()));
}

// mshowfat's "<8-17> <24-53>" as the clusters 8 to 17 and 24 to 53.
std::vector<std::uint32_t> mshowfatChain(const FatDisk& disk, const std::string& dosPath) {
    const std::string shown = runToolOrFail({"mshowfat", "-i", disk.mtoolsImage(), "::" + dosPath});
    std::vector<std::uint32_t> clusters;
    // Each pass handles one extent: "<8-17>" gives first 8 and last 17, so ten clusters are added.
    // Extents are kept in the order printed, which is the order of the chain and need not be
    // ascending.
    for (std::size_t at = shown.find('<'); at != std::string::npos; at = shown.find('<', at + 1)) {
        const std::uint32_t first = std::stoul(shown.substr(at + 1));
        // find_first_of matches either character, not the pair: a range stops at its dash, while a
        // single cluster such as "<8>" stops at the bracket and counts as both first and last.
        const std::size_t dash = shown.find_first_of("->", at);
        const std::uint32_t last = shown[dash] == '-' ? std::stoul(shown.substr(dash + 1)) : first;
        for (std::uint32_t cluster = first; cluster <= last; ++cluster) {
            clusters.push_back(cluster);
        }
    }
    return clusters;
}

// Files fragmented by a deletion between copies, on FAT12 (entries of one and a half bytes,
// some across a sector boundary) and FAT16; their chains as mtools walks them.
TEST(FatTable, ChainsAsMtoolsWalksThem) {
    ImageFolder folder;
    for (const std::string type : {"12", "16"}) {
        const std::filesystem::path image = folder.path() / ("fat" + type + ".img");
        const FatDisk disk =
            FatDisk::bare(image, type == "12" ? 1440 : 16 * 1024, {"-F", type, "-s", "1"});
        disk.put("A.BIN", std::string(3000, 'a'), folder.path());
        disk.put("B.BIN", std::string(5000, 'b'), folder.path());
        disk.put("C.BIN", std::string(700, 'c'), folder.path());
        // B.BIN's 5000 bytes held ten one-sector clusters between A.BIN and C.BIN. Freeing them
        // leaves a gap, so that D.BIN's chain can be split in two.
        runToolOrFail({"mdel", "-i", disk.mtoolsImage(), "::B.BIN"});
        // Past cluster 341, the first FAT12 entry that straddles two sectors.
        disk.put("D.BIN", std::string(200'000, 'd'), folder.path());

        const FatTable fat = firstFatOf(image);
        for (const std::string file : {"A.BIN", "C.BIN", "D.BIN"}) {
            const std::vector<std::uint32_t> expected = mshowfatChain(disk, file);
            ASSERT_FALSE(expected.empty());
            // The walk starts at the cluster mshowfat names first, so this compares the links of
            // the FAT and not the start cluster in the folder entry.
            const Expected<std::vector<std::uint32_t>, Refusal> chain = fat.chain(expected.front());
            ASSERT_TRUE(chain.ok()) << chain.failure().reason;
            EXPECT_EQ(*chain, expected) << "FAT" << type << " " << file;
        }
        // Clusters of 512 bytes, rounded up: 3000 bytes take 6, 700 take 2 and 200,000 take 391.
        // B.BIN's are free again, and the root folder of FAT12 and FAT16 lies outside the
        // clusters.
        const std::uint32_t used = 6 + 2 + 391;
        // Clusters are numbered from 2, so the volume has lastCluster() - 1 of them.
        EXPECT_EQ(fat.freeCount(), fat.lastCluster() - 1 - used) << "FAT" << type;
    }
}

// A volume so small that cluster 22 is already out of range, though its one FAT sector has room
// for that entry in both types.
FatGeometry smallGeometry(FatType type) {
    FatGeometry geometry;
    geometry.type = type;
    geometry.sectorsPerFat = 1;
    geometry.clusterCount = 20;  // clusters 2 to 21
    return geometry;
}

TEST(FatTable, BrokenChainsAreRefused) {
    for (const FatType type : {FatType::Fat12, FatType::Fat16}) {
        const std::uint32_t end = type == FatType::Fat12 ? 0xFFF : 0xFFFF;
        // With end at 0xFFF this is 0xFF7, the bad-cluster mark. The marks from end - 7 to end all
        // close a chain, and end - 9 is neither a mark nor a cluster of this volume.
        const std::uint32_t bad = end - 8;
        const struct {
            const char* name;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
            std::uint32_t first;
            std::string_view reason;  // empty: the chain 2, 3, 4
        } cases[] = {
            {"Sound", {{2, 3}, {3, 4}, {4, end}}, 2, ""},
            {"LowestEndMark", {{2, 3}, {3, 4}, {4, end - 7}}, 2, ""},
            {"Loop", {{2, 3}, {3, 4}, {4, 2}}, 2, image_reasons::kChainLoops},
            {"LoopOntoItself", {{2, 2}}, 2, image_reasons::kChainLoops},
            {"RunsIntoFree", {{2, 3}, {3, 0}}, 2, image_reasons::kChainReachesFree},
            {"RunsIntoBad", {{2, 3}, {3, bad}}, 2, image_reasons::kChainReachesBad},
            {"LeavesTheVolume", {{2, 3}, {3, 22}}, 2, image_reasons::kClusterOutOfRange},
            {"PointsAtReserved", {{2, 1}}, 2, image_reasons::kClusterOutOfRange},
            {"ReservedValue", {{2, end - 9}}, 2, image_reasons::kClusterOutOfRange},
            {"StartsAtZero", {}, 0, image_reasons::kClusterOutOfRange},
            {"StartsPastTheEnd", {}, 22, image_reasons::kClusterOutOfRange},
        };
        for (const auto& chain : cases) {
            // A fresh table of zeros for each case: clusters without a link read as free, and no
            // link is left over from the case before.
            FatTable fat(smallGeometry(type), std::vector<std::uint8_t>(512, 0));
            for (const auto& [cluster, next] : chain.links) {
                fat.setEntry(cluster, next);
            }
            const Expected<std::vector<std::uint32_t>, Refusal> walked = fat.chain(chain.first);
            if (chain.reason.empty()) {
                ASSERT_TRUE(walked.ok()) << chain.name << ": " << walked.failure().reason;
                EXPECT_EQ(*walked, (std::vector<std::uint32_t>{2, 3, 4})) << chain.name;
            } else {
                ASSERT_FALSE(walked.ok()) << chain.name;
                EXPECT_EQ(walked.failure().reason, chain.reason) << chain.name;
            }
        }
    }
}

// Neighbouring FAT12 entries share a byte: setting one leaves the other, and an entry across a
// sector boundary changes both sectors.
TEST(FatTable, Fat12EntriesShareBytes) {
    FatGeometry geometry = smallGeometry(FatType::Fat12);
    geometry.sectorsPerFat = 2;
    // Clusters 2 to 601 need 602 entries of one and a half bytes, 903 bytes in all, hence the two
    // sectors.
    geometry.clusterCount = 600;
    FatTable fat(geometry, std::vector<std::uint8_t>(1024, 0));
    fat.setEntry(340, 0xABC);
    // Entry 340 fills byte 510 and the low half of byte 511; this one takes the high half of 511
    // and all of 512. Byte 511 thus ends as 0x3A, the A from 0xABC and the 3 from 0x123.
    fat.setEntry(341, 0x123);
    fat.setEntry(342, 0xFFF);
    EXPECT_EQ(fat.entry(340), 0xABCU);
    EXPECT_EQ(fat.entry(341), 0x123U);
    EXPECT_EQ(fat.entry(342), 0xFFFU);
    // Entry 341 lies in bytes 511 and 512.
    EXPECT_EQ(fat.sectorsOf(340), std::make_pair(0U, 0U));
    EXPECT_EQ(fat.sectorsOf(341), std::make_pair(0U, 1U));
    EXPECT_EQ(fat.sectorsOf(342), std::make_pair(1U, 1U));
    // Each change keeps what the entry held before its first change; one set back is none.
    fat.setEntry(340, 0xDEF);
    fat.setEntry(343, 0x5);
    fat.setEntry(343, 0);
    // Entry 340 went from 0 to 0xABC to 0xDEF and comes out as one change from 0 to 0xDEF. Entry
    // 343 is back at 0 and is left out.
    const std::vector<FatEntryChange> changes = fat.takeChanges();
    ASSERT_EQ(changes.size(), 3U);
    EXPECT_EQ(changes[0].cluster, 340U);
    EXPECT_EQ(changes[0].before, 0U);
    EXPECT_EQ(changes[0].after, 0xDEFU);
    EXPECT_EQ(changes[1].cluster, 341U);
    EXPECT_EQ(changes[2].cluster, 342U);
    // Taking the changes also clears the record, so a second call reports none of them again.
    EXPECT_TRUE(fat.takeChanges().empty());
    // The entries themselves stay set after their changes are taken: 340, 341 and 342 are in use,
    // and 343 counts as free.
    EXPECT_EQ(fat.freeCount(), 600U - 3);
}

}  // namespace
}  // namespace tavro
