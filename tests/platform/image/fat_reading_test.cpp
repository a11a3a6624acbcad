// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "core/messages.hpp"
#include "platform/dos/dir_listing.hpp"
#include "support/fat_drive_fixture.hpp"

namespace tavro {
namespace {

using testing::crlfLines;
using testing::FatDisk;
using testing::fileBytes;
using testing::runToolOrFail;

// A host time given as local fields of the zone in force.
std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return mktime(&fields);
}

// The number in mdir's "10 440 704 bytes free".
std::uint64_t mdirFreeBytes(const FatDisk& disk, const std::string& folder) {
    const std::string listing = runToolOrFail({"mdir", "-i", disk.mtoolsImage(), "::" + folder});
    const std::size_t end = listing.find(" bytes free");
    const std::size_t start = listing.rfind('\n', end) + 1;
    std::string digits;
    for (const char character : listing.substr(start, end - start)) {
        if (character >= '0' && character <= '9') {
            digits += character;
        }
    }
    return std::stoull(digits);
}

std::uint64_t listedFreeBytes(const std::string& line) {
    std::string digits;
    for (const char character : line.substr(0, line.find(" bytes free"))) {
        if (character >= '0' && character <= '9') {
            digits += character;
        }
    }
    return digits.empty() ? 0 : std::stoull(digits);
}

class FatReadingTest : public testing::FatDriveTest {
  protected:
    void SetUp() override {
        // A zone with daylight saving time: the dates and times must show as stored whatever
        // the zone, its gaps included.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        folder("d");
    }
    void TearDown() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // A host file with a modification time, copied in by mtools, which stores that time in
    // local fields as DOS does.
    void putWithTime(const FatDisk& disk, const std::string& dosPath, const std::string& bytes,
                     std::time_t modified) {
        const std::filesystem::path host = file("host/" + std::to_string(hostFiles_++), bytes);
        setTime(host, modified);
        disk.putFile(host, dosPath);
    }
    std::vector<std::string> listingOf(const std::string& dosFolder) {
        EXPECT_TRUE(run("dir " + dosFolder + " > d:\\list.txt")) << said();
        return crlfLines(contents(base() / "d" / "LIST.TXT"));
    }

  private:
    int hostFiles_ = 0;
};

TEST_F(FatReadingTest, ListingShowsTheEntriesAsStored) {
    const FatDisk disk = partitionedDisk();
    disk.makeFolders("WINDOWS/SYSTEM");
    putWithTime(disk, "WINDOWS/WIN.COM", std::string(12'345, 'w'),
                localTime(1994, 5, 31, 6, 22, 10));
    putWithTime(disk, "WINDOWS/WIN.INI", "[windows]\r\n", localTime(1993, 12, 24, 18, 5, 0));
    // Long names come with their 8.3 name, which is what DOS shows.
    putWithTime(disk, "WINDOWS/Long File Name.txt", "long name contents",
                localTime(2001, 1, 1, 0, 0, 0));
    putWithTime(disk, "WINDOWS/HIDDEN.SYS", "hidden", localTime(1994, 1, 1, 0, 0, 0));
    runToolOrFail({"mattrib", "-i", disk.mtoolsImage(), "+h", "::WINDOWS/HIDDEN.SYS"});
    // Stored as 03:30 on the day clocks skip from 02:00 to 03:00, then made 02:30, a local time
    // that never was: still shown as stored.
    putWithTime(disk, "WINDOWS/GAP.TXT", "gap", localTime(2024, 3, 31, 3, 30, 0));
    const std::optional<std::uint64_t> gapSlot = testing::slotOffset(disk.file(), "GAP     TXT");
    ASSERT_TRUE(gapSlot.has_value());
    const unsigned gapTime = 2 << 11 | 30 << 5;
    testing::patchImage(
        disk.file(), *gapSlot + 22,
        std::string{static_cast<char>(gapTime & 0xFF), static_cast<char>(gapTime >> 8)});

    openShell({{'C', disk.file().string()}, {'D', (base() / "d").string()}});
    const std::vector<std::string> lines = listingOf("c:\\windows");
    ASSERT_EQ(lines.size(), 12U) << contents(base() / "d" / "LIST.TXT");
    EXPECT_EQ(lines[0], " Volume in drive C is WIN31");
    EXPECT_EQ(lines[1], " Directory of C:\\WINDOWS");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3].substr(0, 26), ".            <DIR>        ");
    EXPECT_EQ(lines[4].substr(0, 26), "..           <DIR>        ");
    EXPECT_EQ(lines[5].substr(0, 26), "SYSTEM       <DIR>        ");
    EXPECT_EQ(lines[6], "GAP      TXT             3 03-31-24   2:30a");
    EXPECT_EQ(lines[7], "LONGFI~1 TXT            18 01-01-01  12:00a");
    EXPECT_EQ(lines[8], "WIN      COM        12,345 05-31-94   6:22a");
    EXPECT_EQ(lines[9], "WIN      INI            11 12-24-93   6:05p");
    EXPECT_EQ(lines[10], fileCountLine(7, 3 + 18 + 12'345 + 11));
    EXPECT_EQ(listedFreeBytes(lines[11]), mdirFreeBytes(disk, "WINDOWS"));

    // The root has no "." and "..", and the label's slot is no entry.
    const std::vector<std::string> root = listingOf("c:\\");
    ASSERT_EQ(root.size(), 6U);
    EXPECT_EQ(root[3].substr(0, 26), "WINDOWS      <DIR>        ");
    EXPECT_EQ(root[4], fileCountLine(1, 0));
}

TEST_F(FatReadingTest, NoLabelKeepsTheUsualHeader) {
    const FatDisk disk = floppy({"-F", "12"});
    openShell({{'C', disk.file().string()}, {'D', (base() / "d").string()}});
    EXPECT_EQ(listingOf("c:\\").at(0), " Volume in drive C has no label");
}

TEST_F(FatReadingTest, FilesReadBackByteForByte) {
    const FatDisk disk = floppy({"-F", "12", "-s", "1"});
    std::string fragmented;
    for (int index = 0; index < 40'000; ++index) {
        fragmented += static_cast<char>(index * 7 % 251);
    }
    // A deletion between two copies leaves a hole that the large file fills first.
    disk.put("FIRST.BIN", std::string(3000, 'f'), scratch());
    disk.put("HOLE.BIN", std::string(5000, 'h'), scratch());
    disk.put("THIRD.BIN", "third", scratch());
    runToolOrFail({"mdel", "-i", disk.mtoolsImage(), "::HOLE.BIN"});
    disk.put("PICS/FRAG.RLE", fragmented, scratch());
    disk.put("EMPTY.TXT", "", scratch());

    openShell({{'C', disk.file().string()}, {'D', (base() / "d").string()}});
    ASSERT_TRUE(run("copy /b c:\\pics\\frag.rle + C:\\THIRD.BIN + empty.txt d:\\out.bin"))
        << said();
    EXPECT_EQ(contents(base() / "d" / "OUT.BIN"), fragmented + "third");
    said();
    ASSERT_TRUE(run("cd PICS"));
    ASSERT_TRUE(run("cd"));
    EXPECT_EQ(said(), "C:\\PICS");
    EXPECT_FALSE(run("cd nothere"));
    EXPECT_EQ(said(), messages::kInvalidDirectory);
    EXPECT_FALSE(run("copy c:\\nothere.bin d:\\x.bin"));
    EXPECT_EQ(said(), messages::fileNotFound("C:\\NOTHERE.BIN") + "\n        0 file(s) copied");
}

// Little-endian fields of a boot sector.
std::uint32_t field(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int index = width - 1; index >= 0; --index) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(index)]);
    }
    return value;
}

// A folder whose chain holds 2 MiB of deleted entries and then one live entry, which DOS does not
// read: it is not listed, the folder is no damage (fsck.fat agrees), and files are still
// written into the slots that DOS does read.
TEST_F(FatReadingTest, NoEntryPastTheFolderBoundIsRead) {
    const FatDisk disk = FatDisk::bare(base() / "c.img", 8192, {"-F", "16", "-s", "2"});
    disk.put("SUB/EARLY.TXT", "early", scratch());
    const std::string image = fileBytes(disk.file());
    const std::uint32_t reserved = field(image, 14, 2);
    const std::uint32_t fatCount = field(image, 16, 1);
    const std::uint32_t rootEntries = field(image, 17, 2);
    const std::uint32_t fatSectors = field(image, 22, 2);
    const std::uint64_t dataOffset =
        (reserved + fatCount * fatSectors) * 512ULL + rootEntries * 32ULL;
    const std::uint64_t clusterBytes = 2 * 512;
    const std::uint64_t subSlot = *testing::slotOffset(disk.file(), "SUB        ");
    const std::uint32_t sub = field(image, subSlot + 26, 2);
    const std::uint64_t early = *testing::slotOffset(disk.file(), "EARLY   TXT");
    const std::uint32_t earlyCluster = field(image, early + 26, 2);
    ASSERT_EQ(earlyCluster, sub + 1);

    // SUB's chain: its own cluster, then 2,047 after EARLY.TXT's (2 MiB in all, 65,536 slots),
    // and one cluster past them.
    constexpr std::uint32_t kMore = 2048;
    std::vector<std::uint32_t> chain{sub};
    for (std::uint32_t index = 0; index < kMore; ++index) {
        chain.push_back(earlyCluster + 1 + index);
    }
    for (std::size_t index = 0; index < chain.size(); ++index) {
        const std::uint32_t next = index + 1 < chain.size() ? chain[index + 1] : 0xFFFF;
        const std::string entry{static_cast<char>(next & 0xFF), static_cast<char>(next >> 8)};
        for (std::uint32_t copy = 0; copy < fatCount; ++copy) {
            testing::patchImage(
                disk.file(), (reserved + copy * fatSectors) * 512ULL + chain[index] * 2ULL, entry);
        }
    }
    const auto clusterOffset = [&](std::uint32_t cluster) {
        return dataOffset + (cluster - 2) * clusterBytes;
    };
    // Past ".", "..", EARLY.TXT: deleted entries to the bound, then LATE.TXT.
    std::string deleted(32, '\0');
    deleted.replace(0, 11,
                    "\xE5"
                    "ONE    TXT");
    std::string slots;
    for (std::uint64_t slot = 3; slot < clusterBytes / 32; ++slot) {
        slots += deleted;
    }
    testing::patchImage(disk.file(), clusterOffset(sub) + 3 * 32, slots);
    std::string clusterOfDeleted;
    for (std::uint64_t slot = 0; slot < clusterBytes / 32; ++slot) {
        clusterOfDeleted += deleted;
    }
    for (std::uint32_t index = 1; index < kMore; ++index) {
        testing::patchImage(disk.file(), clusterOffset(chain[index]), clusterOfDeleted);
    }
    std::string late(32, '\0');
    late.replace(0, 12, "LATE    TXT\x20");
    std::string lastCluster(clusterBytes, '\0');
    lastCluster.replace(0, 32, late);
    testing::patchImage(disk.file(), clusterOffset(chain.back()), lastCluster);
    expectSound(disk);

    openShell({{'C', disk.file().string()}});
    ASSERT_EQ(refusal_, "");
    ASSERT_TRUE(run("dir c:\\sub > c:\\files.dat")) << said();
    const std::string listing = *disk.read("FILES.DAT");
    EXPECT_NE(listing.find("EARLY    TXT"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("LATE"), std::string::npos) << listing;
    ASSERT_TRUE(run("copy c:\\files.dat c:\\sub\\new.txt")) << said();
    shell_.reset();
    EXPECT_EQ(disk.read("SUB/NEW.TXT"), listing);
    expectSound(disk);
}

}  // namespace
}  // namespace tavro
