// SPDX-License-Identifier: MIT
#include "platform/image/partition_table.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/image/image_reasons.hpp"
#include "support/fat_disk.hpp"

namespace tavro {
namespace {

using testing::fileBytes;
using testing::ImageFolder;
using testing::runToolOrFail;

using Bytes = std::vector<std::uint8_t>;

// The four values of a partition that the tests compare. The parser's result and sfdisk's listing
// are both brought to this form, with `start` and `size` counted in sectors, so one vector
// comparison checks them all.
struct Listed {
    int number;
    std::uint64_t start;
    std::uint64_t size;
    unsigned type;
    bool operator==(const Listed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails. The type
// is in hex, as partition types are written in the tables below.
void PrintTo(const Listed& listed, std::ostream* out) {
    *out << listed.number << ": " << listed.start << "+" << listed.size << " type " << std::hex
         << listed.type;
}

// Keeps the parser's order, so the vector comparisons check the order of the partitions as well as
// their values.
std::vector<Listed> listed(const std::vector<Partition>& partitions) {
    std::vector<Listed> result;
    for (const Partition& partition : partitions) {
        result.push_back(
            {partition.number, partition.firstSector, partition.sectorCount, partition.type});
    }
    return result;
}

// `disk` must hold at least one sector, as its first 512 bytes are passed as the boot sector.
// Other sectors are fetched through the callback, one at a time.
Expected<PartitionTable, Refusal> readTable(const Bytes& disk) {
    return readPartitionTable(
        std::span(disk).first(512), [&disk](std::uint64_t sector, std::span<std::uint8_t> bytes) {
            // A sector is read only if it lies wholly on the disk. With 64 sectors (32768 bytes),
            // sector 63 ends exactly at the limit and is read, while sector 64 would end at 33280
            // and fails.
            if ((sector + 1) * 512 > disk.size()) {
                return false;
            }
            std::copy_n(disk.begin() + static_cast<long>(sector * 512), 512, bytes.begin());
            return true;
        });
}

// The text after `"key": ` in `json` from `at`, to the next comma, quote or brace.
std::string jsonField(const std::string& json, std::size_t at, const std::string& key) {
    // The 3 covers the key's two quotes and its colon. The next step skips spaces and an opening
    // quote, so numbers and quoted strings are read alike. The key must occur at or after `at`.
    std::size_t start = json.find("\"" + key + "\":", at) + key.size() + 3;
    start = json.find_first_not_of(" \"", start);
    return json.substr(start, json.find_first_of(",\"}\n", start) - start);
}

// What sfdisk -J lists: each partition's number (the end of its node name), start, size, type.
std::vector<Listed> sfdiskListing(const std::filesystem::path& disk) {
    const std::string json = runToolOrFail({"sfdisk", "-J", disk.string()});
    std::vector<Listed> result;
    // Each "node" key marks one partition. The other fields are searched for from there on, which
    // relies on sfdisk writing the node before start, size and type.
    for (std::size_t at = json.find("\"node\""); at != std::string::npos;
         at = json.find("\"node\"", at + 1)) {
        const std::string node = jsonField(json, at, "node");
        // Only the digits at the very end count: "disk.img5" gives 5, whatever digits the folder's
        // name has.
        const std::size_t digits = node.find_last_not_of("0123456789") + 1;
        result.push_back(
            {std::stoi(node.substr(digits)), std::stoull(jsonField(json, at, "start")),
             std::stoull(jsonField(json, at, "size")),
             static_cast<unsigned>(std::stoul(jsonField(json, at, "type"), nullptr, 16))});
    }
    return result;
}

// Layouts made by sfdisk, numbered as fdisk numbers them: a gap in the primary slots, an
// extended partition in slot 3 with a chain of three logical partitions, one of them FAT12.
TEST(PartitionTable, NumbersAsFdiskDoes) {
    ImageFolder folder;
    const std::filesystem::path disk = folder.path() / "disk.img";
    const struct {
        const char* name;
        std::string layout;
    } layouts[] = {
        {"OnePrimary", "label: dos\n2048,20480,6\n"},
        {"GapAndLogicals",
         "label: dos\n"
         "disk.img1 : start=2048, size=8192, type=e\n"
         "disk.img3 : start=10240, size=40960, type=f\n"
         "disk.img4 : start=51200, size=8192, type=83\n"
         "disk.img5 : start=12288, size=4096, type=1\n"
         "disk.img6 : start=18432, size=8192, type=6\n"
         "disk.img7 : start=28672, size=2048, type=c\n"},
    };
    for (const auto& layout : layouts) {
        { std::ofstream create(disk, std::ios::binary | std::ios::trunc); }
        // The file was just emptied, so growing it gives 32 MiB (65536 sectors) of zeros and
        // nothing of the previous layout remains. The last partition below ends at sector 59392.
        std::filesystem::resize_file(disk, 32 << 20);
        runToolOrFail({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", disk.string()},
                      layout.layout);
        const std::string bytes = fileBytes(disk);
        const Bytes image(bytes.begin(), bytes.end());
        ASSERT_TRUE(hasPartitionTable(std::span(image).first(512))) << layout.name;
        const Expected<PartitionTable, Refusal> table = readTable(image);
        ASSERT_TRUE(table.ok()) << layout.name << ": " << table.failure().reason;
        // The expectation is sfdisk's own reading of the same file, not the script above, so the
        // numbering is compared with that of an independent parser.
        const std::vector<Listed> expected = sfdiskListing(disk);
        // Without this, a listing in which no node was found would match a parser that found no
        // partitions.
        EXPECT_FALSE(expected.empty()) << layout.name;
        EXPECT_EQ(listed(table->partitions), expected) << layout.name;
        EXPECT_EQ(table->chainProblem, std::nullopt) << layout.name;
    }
}

// A disk of 64 sectors with hand-made tables.
class HandMadeDisk {
  public:
    HandMadeDisk() : bytes_(64 * 512, 0) {}
    // Fills one of a sector's four 16-byte entries, which start at byte 446. `slot` must be 0 to
    // 3: slot 3 takes bytes 494 to 509, just before the signature. The cylinder-head-sector fields
    // stay zero. Returning the disk lets calls be chained.
    HandMadeDisk& entry(std::uint64_t sector, int slot, std::uint8_t type, std::uint32_t start,
                        std::uint32_t count, std::uint8_t status = 0) {
        const std::size_t at = sector * 512 + 446 + static_cast<std::size_t>(slot) * 16;
        bytes_[at] = status;
        bytes_[at + 4] = type;
        // Both numbers are stored with the low byte first: a count of 2000 (0x7D0) becomes D0 07
        // 00 00.
        for (int index = 0; index < 4; ++index) {
            bytes_[at + 8 + index] = static_cast<std::uint8_t>(start >> (8 * index));
            bytes_[at + 12 + index] = static_cast<std::uint8_t>(count >> (8 * index));
        }
        // Any sector given an entry also gets the signature, so it can serve as a boot sector or
        // as a record in the chain.
        bytes_[sector * 512 + 510] = 0x55;
        bytes_[sector * 512 + 511] = 0xAA;
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// A logical partition's start counts from its own record, but a link counts from the start of the
// extended partition. In "RecordWithoutLogical" the link 10 leads to sector 10 + 10 = 20, and the
// start 2 found there gives sector 22.
TEST(PartitionTable, BrokenChainsOfLogicalPartitions) {
    const struct {
        const char* name;
        HandMadeDisk disk;
        std::vector<Listed> expected;
        // Empty when the chain is expected to end properly.
        std::optional<std::string_view> problem;
    } cases[] = {
        // Record at 10 holds logical 5 and links to 20 (offset 10 from the extended start);
        // the record at 20 links back to 10.
        {"Loop",
         HandMadeDisk()
             .entry(0, 0, 0x06, 1, 9)
             .entry(0, 1, 0x05, 10, 50)
             .entry(10, 0, 0x06, 1, 4)
             .entry(10, 1, 0x05, 10, 5)
             .entry(20, 0, 0x01, 1, 4)
             .entry(20, 1, 0x05, 0, 5),
         {{1, 1, 9, 0x06}, {2, 10, 50, 0x05}, {5, 11, 4, 0x06}, {6, 21, 4, 0x01}},
         image_reasons::kLogicalChainLoops},
        {"LinkLeavesTheExtendedPartition",
         HandMadeDisk()
             .entry(0, 0, 0x05, 10, 20)
             .entry(10, 0, 0x06, 1, 4)
             .entry(10, 1, 0x05, 30, 5),
         {{1, 10, 20, 0x05}, {5, 11, 4, 0x06}},
         image_reasons::kLogicalChainLeaves},
        {"LinkPastTheDisk",
         HandMadeDisk().entry(0, 0, 0x0F, 10, 2000).entry(10, 1, 0x05, 100, 5),
         {{1, 10, 2000, 0x0F}},
         image_reasons::kLogicalChainLeaves},
        // A record without a logical partition adds no number (fdisk omits it).
        {"RecordWithoutLogical",
         HandMadeDisk()
             .entry(0, 0, 0x05, 10, 40)
             .entry(10, 1, 0x05, 10, 5)
             .entry(20, 0, 0x04, 2, 3),
         {{1, 10, 40, 0x05}, {5, 22, 3, 0x04}},
         std::nullopt},
    };
    // A broken chain does not refuse the disk: the table is still returned, with the partitions
    // found before the break and the problem beside them. One link goes to 10 + 30 = 40, past the
    // extended partition's end at 30. Another goes to 110, inside the 2000 sectors claimed but
    // past the disk's 64, and gets the same reason.
    for (const auto& broken : cases) {
        const Expected<PartitionTable, Refusal> table = readTable(broken.disk.bytes());
        ASSERT_TRUE(table.ok()) << broken.name;
        EXPECT_EQ(listed(table->partitions), broken.expected) << broken.name;
        EXPECT_EQ(table->chainProblem, broken.problem) << broken.name;
    }
}

TEST(PartitionTable, WhatIsNoMbr) {
    // A single entry of type 0xEE over sectors 1 to 63 is the protective MBR of a GUID partition
    // table. It is refused with a reason of its own.
    const Bytes gpt = HandMadeDisk().entry(0, 0, 0xEE, 1, 63).bytes();
    EXPECT_EQ(readTable(gpt).failure().reason, image_reasons::kGuidPartitionTable);

    // A sector of zeros lacks the 55 AA signature.
    EXPECT_FALSE(hasPartitionTable(Bytes(512, 0)));
    // The signature and the entry are valid here, but the status byte is neither 0x00 nor 0x80.
    // The next disk differs in that byte alone, so it decides the result.
    const Bytes badFlag = HandMadeDisk().entry(0, 2, 0x06, 1, 10, 0x12).bytes();
    EXPECT_FALSE(hasPartitionTable(std::span(badFlag).first(512)));
    const Bytes bootable = HandMadeDisk().entry(0, 2, 0x06, 1, 10, 0x80).bytes();
    EXPECT_TRUE(hasPartitionTable(std::span(bootable).first(512)));
}

}  // namespace
}  // namespace tavro
