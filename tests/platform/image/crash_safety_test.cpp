// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/image/fat_volume.hpp"
#include "platform/image/image_store.hpp"
#include "support/cached_image.hpp"
#include "support/fat_drive_fixture.hpp"

namespace tavro {
namespace {

using testing::CachedImage;
using testing::FatDisk;
using testing::fileBytes;
using testing::runTool;

class CrashSafetyTest : public testing::FatDriveTest {
  protected:
    // Runs `command` on drive C, the volume of `disk`, over `image`, whose bytes are the disk's;
    // gives how far its copy got.
    CommitOutcome run(const FatDisk& disk, const std::shared_ptr<CachedImage>& image,
                      const std::string& command) {
        Expected<std::shared_ptr<FatVolume>, Refusal> fat =
            FatVolume::open(image, disk.offset(), image->size() - disk.offset(), "C");
        EXPECT_TRUE(fat.ok());
        if (!fat) {
            return CommitOutcome::NotWritten;
        }
        DriveTable drives;
        drives.setDrive('C', Drive{disk.file(), {}, *fat});
        CommandShell shell(std::move(drives), console_);
        EXPECT_TRUE(shell.run(command).ok());
        return shell.lastCopyCommit();
    }

    std::shared_ptr<CachedImage> imageOf(const std::string& original,
                                         std::uint64_t cutAfter = CachedImage::kNever) {
        return std::make_shared<CachedImage>(
            std::vector<std::uint8_t>(original.begin(), original.end()), cutAfter);
    }

    void keep(const FatDisk& disk, const std::vector<std::uint8_t>& bytes,
              const std::filesystem::path& volume) {
        testing::writeBytes(
            volume, std::string(bytes.begin() + static_cast<long>(disk.offset()), bytes.end()));
    }

    // For every number of sector writes that reach the cache before a power cut, from none to
    // all of them, with the disk keeping all the unflushed writes, none, or only the last: the file
    // is whole in its old or its new form (or absent, when it was new), and fsck.fat finds at
    // most unreferenced clusters and FATs that differ. Once the command is done, nothing is
    // left in the cache: the new file is on the disk and the volume clean.
    void cutAtEveryWrite(const FatDisk& disk, const std::string& command,
                         const std::string& dosPath, const std::optional<std::string>& oldBytes,
                         const std::string& newBytes) {
        const std::string original = fileBytes(disk.file());
        const std::filesystem::path volume = base() / "cut.img";
        const FatDisk cut = FatDisk::existing(volume, 0);
        const std::shared_ptr<CachedImage> uncut = imageOf(original);
        ASSERT_EQ(run(disk, uncut, command), CommitOutcome::Written);
        const std::uint64_t total = uncut->sectorWrites();
        ASSERT_GT(total, 3U);
        keep(disk, uncut->afterCut(uncut->unflushedCount()), volume);
        ASSERT_EQ(cut.read(dosPath), newBytes) << "the uncut write, unflushed writes lost";
        const testing::ToolRun clean = runTool({"fsck.fat", "-n", volume.string()});
        EXPECT_EQ(clean.status, 0) << testing::toolVersion("fsck.fat") << ":\n" << clean.output;

        bool sawOld = false;
        for (std::uint64_t allowed = 0; allowed <= total; ++allowed) {
            const std::shared_ptr<CachedImage> image = imageOf(original, allowed);
            run(disk, image, command);
            const std::size_t unflushed = image->unflushedCount();
            for (const std::size_t firstKept : std::set<std::size_t>{
                     0, unflushed - std::min<std::size_t>(unflushed, 1), unflushed}) {
                SCOPED_TRACE("after " + std::to_string(allowed) + " of " + std::to_string(total) +
                             " sector writes, unflushed ones kept from the " +
                             std::to_string(firstKept) + "th of " +
                             std::to_string(image->unflushedCount()));
                keep(disk, image->afterCut(firstKept), volume);
                const std::optional<std::string> found = cut.read(dosPath);
                EXPECT_TRUE(found == oldBytes || found == newBytes)
                    << (found ? std::to_string(found->size()) + " bytes" : "no file");
                sawOld = sawOld || found == oldBytes;
                const testing::ToolRun checked = runTool({"fsck.fat", "-n", volume.string()});
                EXPECT_EQ(testing::unexpectedFsckLines(checked.output), "")
                    << testing::toolVersion("fsck.fat") << ":\n"
                    << checked.output;
            }
        }
        EXPECT_TRUE(sawOld);
    }
};

std::string pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>((index * 13 + static_cast<std::size_t>(seed) * 7) % 251);
    }
    return bytes;
}

constexpr std::string_view kBuild =
    "copy /b c:\\windows\\system\\win.cnf + c:\\windows\\system\\vgalogo.lgo + "
    "c:\\pics\\sky.rle c:\\windows\\win2.com";

TEST_F(CrashSafetyTest, ReplacingWin2ComLeavesTheOldOrTheNewFile) {
    const FatDisk disks[] = {
        floppy({"-F", "12", "-s", "1"}),
        FatDisk::partitioned(base() / "disk.img", 6, "label: dos\n2048,8192,6\n", 2048, 8192,
                             {"-F", "16", "-s", "1"}),
    };
    for (const FatDisk& disk : disks) {
        SCOPED_TRACE(disk.file().filename().string());
        disk.put("WINDOWS/WIN.COM", "WIN.COM", scratch());
        disk.put("WINDOWS/WIN2.COM", pattern(9000, 1), scratch());
        disk.put("WINDOWS/SYSTEM/WIN.CNF", pattern(1200, 2), scratch());
        disk.put("WINDOWS/SYSTEM/VGALOGO.LGO", pattern(2500, 3), scratch());
        disk.put("PICS/SKY.RLE", pattern(6000, 4), scratch());
        cutAtEveryWrite(disk, std::string(kBuild), "WINDOWS/WIN2.COM", pattern(9000, 1),
                        pattern(1200, 2) + pattern(2500, 3) + pattern(6000, 4));
    }
}

// A new file in a folder whose one cluster is full: the new cluster, zeroed and chained, then
// the entry.
TEST_F(CrashSafetyTest, ANewFileInAFullFolderIsThereWholeOrNotAtAll) {
    const FatDisk disk = floppy({"-F", "12", "-s", "1"});
    // ".", "..", SYSTEM and 13 files fill the 16 slots of WINDOWS's one cluster.
    for (int index = 1; index <= 13; ++index) {
        disk.put("WINDOWS/F" + std::to_string(index) + ".TXT", std::to_string(index), scratch());
    }
    disk.put("WINDOWS/SYSTEM/WIN.CNF", pattern(700, 2), scratch());
    disk.put("PICS/SKY.RLE", pattern(1500, 4), scratch());
    cutAtEveryWrite(disk,
                    "copy /b c:\\windows\\system\\win.cnf + c:\\pics\\sky.rle "
                    "c:\\windows\\new.com",
                    "WINDOWS/NEW.COM", std::nullopt, pattern(700, 2) + pattern(1500, 4));
}

// A replacement of WIN2.COM whose sector writes or flushes fail: the commit says how far it got,
// and that agrees with what mtools then reads. Flushes: the data and FATs, the slot switched to
// the new chain, the old chain freed.
TEST_F(CrashSafetyTest, ALateFailureSaysHowFarTheReplacementGot) {
    const FatDisk disk = floppy({"-F", "12", "-s", "1"});
    disk.put("WINDOWS/WIN2.COM", pattern(9000, 1), scratch());
    disk.put("WINDOWS/SYSTEM/WIN.CNF", pattern(1200, 2), scratch());
    disk.put("WINDOWS/SYSTEM/VGALOGO.LGO", pattern(2500, 3), scratch());
    disk.put("PICS/SKY.RLE", pattern(6000, 4), scratch());
    const std::string original = fileBytes(disk.file());
    const std::string newBytes = pattern(1200, 2) + pattern(2500, 3) + pattern(6000, 4);
    const std::filesystem::path volume = base() / "failed.img";
    const FatDisk failed = FatDisk::existing(volume, 0);
    const std::shared_ptr<CachedImage> uncut = imageOf(original);
    ASSERT_EQ(run(disk, uncut, std::string(kBuild)), CommitOutcome::Written);
    ASSERT_EQ(uncut->flushes(), 3U);
    const std::uint64_t total = uncut->sectorWrites();

    struct Fault {
        std::string name;
        std::optional<std::uint64_t> sectorWrite;
        std::optional<std::uint64_t> flush;
        CommitOutcome expected;
    };
    // The old chain lies in one FAT sector: the last two writes free it in both copies, and the
    // one before them switches the slot.
    const Fault faults[] = {
        {"flush of data and FATs", std::nullopt, 1, CommitOutcome::NotWritten},
        {"flush of the slot switch", std::nullopt, 2, CommitOutcome::MaybeNotOnDiskOldSpaceKept},
        {"flush of the freed chain", std::nullopt, 3, CommitOutcome::WrittenOldSpaceKept},
        {"the slot switch", total - 2, std::nullopt, CommitOutcome::NotWritten},
        {"freeing in the first FAT", total - 1, std::nullopt, CommitOutcome::WrittenOldSpaceKept},
        {"freeing in the second FAT", total, std::nullopt, CommitOutcome::WrittenOldSpaceKept},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::shared_ptr<CachedImage> image = imageOf(original);
        if (fault.sectorWrite) {
            image->failSectorWrite(*fault.sectorWrite);
        }
        if (fault.flush) {
            image->failFlush(*fault.flush);
        }
        EXPECT_EQ(run(disk, image, std::string(kBuild)), fault.expected);
        keep(disk, image->cached(), volume);
        EXPECT_EQ(failed.read("WINDOWS/WIN2.COM"),
                  fault.expected == CommitOutcome::NotWritten ? pattern(9000, 1) : newBytes);
    }
    // A new file has no old clusters to keep.
    const std::shared_ptr<CachedImage> unflushed = imageOf(original);
    unflushed->failFlush(2);
    EXPECT_EQ(run(disk, unflushed, "copy /b c:\\windows\\system\\win.cnf c:\\windows\\new.com"),
              CommitOutcome::MaybeNotOnDisk);
    // Whichever sector write fails, the file that is there is the one the commit names.
    for (std::uint64_t number = 1; number <= total; ++number) {
        SCOPED_TRACE("sector write " + std::to_string(number) + " of " + std::to_string(total));
        const std::shared_ptr<CachedImage> image = imageOf(original);
        image->failSectorWrite(number);
        const CommitOutcome outcome = run(disk, image, std::string(kBuild));
        EXPECT_NE(outcome, CommitOutcome::Written);
        keep(disk, image->cached(), volume);
        EXPECT_EQ(failed.read("WINDOWS/WIN2.COM"),
                  isWritten(outcome) ? newBytes : pattern(9000, 1));
    }
}

// The listing is written again, and freeing the old listing's chain fails (the last sector
// write, in the second FAT): the listing stands, and the program ends there with the reason,
// since the image takes no write after it.
TEST_F(CrashSafetyTest, AListingWhoseOldChainCannotBeFreedSaysSoAtOnce) {
    const FatDisk disk = floppy({"-F", "12", "-s", "1"});
    disk.put("PICS/SKY.RLE", pattern(6000, 4), scratch());
    const std::string original = fileBytes(disk.file());
    const auto listTwice = [&](const std::shared_ptr<CachedImage>& image) {
        Expected<std::shared_ptr<FatVolume>, Refusal> fat =
            FatVolume::open(image, 0, image->size(), "C");
        EXPECT_TRUE(fat.ok());
        DriveTable drives;
        drives.setDrive('C', Drive{disk.file(), {}, *fat});
        CommandShell shell(std::move(drives), console_);
        EXPECT_TRUE(shell.run("dir c:\\pics > c:\\files.dat").ok());
        Expected<CommandOutcome> second = shell.run("dir c:\\pics > files.dat");
        const bool listed = shell.openListing("c:\\files.dat").ok();
        return std::make_pair(second, listed);
    };
    const std::shared_ptr<CachedImage> whole = imageOf(original);
    ASSERT_TRUE(listTwice(whole).first.ok());
    const std::shared_ptr<CachedImage> failing = imageOf(original);
    failing->failSectorWrite(whole->sectorWrites());
    const auto [second, listed] = listTwice(failing);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.failure().message, messages::writeFault('C'));
    EXPECT_NE(second.failure().hostDetail.find(std::string("free the old clusters: ") +
                                               std::strerror(EIO)),
              std::string::npos)
        << second.failure().hostDetail;
    EXPECT_NE(second.failure().hostDetail.find(messages::kListingOldSpaceKept), std::string::npos);
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace tavro
