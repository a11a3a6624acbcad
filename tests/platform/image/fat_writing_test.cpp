// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "platform/image/image_drive.hpp"
#include "platform/image/image_reasons.hpp"
#include "support/fat_drive_fixture.hpp"

namespace tavro {
namespace {

using testing::FatDisk;
using testing::fileBytes;
using testing::runToolOrFail;

constexpr std::string_view kBuild =
    "copy /b c:\\windows\\system\\win.cnf + c:\\windows\\system\\vgalogo.lgo + "
    "c:\\pics\\%s c:\\windows\\win2.com";
const std::string kCopiedNone = "        0 file(s) copied";

std::string buildCommand(const std::string& picture) {
    std::string command(kBuild);
    command.replace(command.find("%s"), 2, picture);
    return command;
}

std::string pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>((index * 31 + static_cast<std::size_t>(seed) * 17) % 253);
    }
    return bytes;
}

class FatWritingTest : public testing::FatDriveTest {
  protected:
    void SetUp() override { folder("d"); }

    // WINDOWS with WIN.COM, a long-named file and SYSTEM\WIN.CNF and VGALOGO.LGO; PICS with two
    // pictures of different sizes.
    void windowsTree(const FatDisk& disk) {
        disk.put("WINDOWS/WIN.COM", pattern(9000, 1), scratch());
        disk.put("WINDOWS/Program Manager.ini", "[Settings]\r\n", scratch());
        disk.put("WINDOWS/SYSTEM/WIN.CNF", pattern(1500, 2), scratch());
        disk.put("WINDOWS/SYSTEM/VGALOGO.LGO", pattern(3800, 3), scratch());
        disk.put("PICS/SMALL.RLE", pattern(2000, 4), scratch());
        disk.put("PICS/LARGE.RLE", pattern(30'000, 5), scratch());
    }
    std::string startFile(const std::string& picture) const {
        return pattern(1500, 2) + pattern(3800, 3) +
               (picture == "SMALL.RLE" ? pattern(2000, 4) : pattern(30'000, 5));
    }
    // The FATs and the root folder, where nothing may change after a refused write.
    std::string metadata(const FatDisk& disk, std::uint64_t bytes) const {
        return testing::fileRange(disk.file(), disk.offset(), bytes);
    }
};

// The whole job's writes, on a FAT12 floppy and a partitioned FAT16 disk: WIN2.COM new, then
// replaced in its own slot, and the listing file; each checked by fsck.fat and read back by
// mtools.
TEST_F(FatWritingTest, NewAndReplacedFilesAsMtoolsReadsThem) {
    const FatDisk disks[] = {floppy({"-F", "12"}), partitionedDisk()};
    for (const FatDisk& disk : disks) {
        SCOPED_TRACE(disk.file().filename().string());
        windowsTree(disk);
        openShell({{'C', disk.file().string()}});

        ASSERT_TRUE(run(buildCommand("small.rle"))) << said();
        EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), startFile("SMALL.RLE"));
        expectSound(disk);
        const std::vector<std::string> before = disk.names("WINDOWS");

        ASSERT_TRUE(run(buildCommand("large.rle"))) << said();
        EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), startFile("LARGE.RLE"));
        EXPECT_EQ(disk.names("WINDOWS"), before) << "WIN2.COM keeps its slot, nothing else moved";
        EXPECT_EQ(disk.read("WINDOWS/WIN.COM"), pattern(9000, 1));
        expectSound(disk);

        ASSERT_TRUE(run("dir c:\\windows > c:\\files.dat ")) << said();
        const std::optional<std::string> listing = disk.read("FILES.DAT");
        ASSERT_TRUE(listing.has_value());
        EXPECT_NE(listing->find("WIN2     COM        35,300 "), std::string::npos) << *listing;
        // The long name is still there, for the systems that read it.
        EXPECT_NE(runToolOrFail({"mdir", "-b", "-i", disk.mtoolsImage(), "::WINDOWS"})
                      .find("Program Manager.ini"),
                  std::string::npos);
        expectSound(disk);
        said();
    }
}

// A subfolder whose clusters are full gets one more, zeroed, before the new entry is written.
TEST_F(FatWritingTest, AFullFolderGrowsByOneCluster) {
    // 512-byte clusters hold 16 slots: ".", ".." and 14 files fill the first.
    const FatDisk disk = floppy({"-F", "12", "-s", "1"});
    disk.put("PICS/SUNSET.RLE", "sunset", scratch());
    for (int index = 1; index < 14; ++index) {
        disk.put("FULL/F" + std::to_string(index) + ".TXT", std::to_string(index), scratch());
    }
    EXPECT_EQ(runToolOrFail({"mshowfat", "-i", disk.mtoolsImage(), "::FULL"}).find(">"),
              runToolOrFail({"mshowfat", "-i", disk.mtoolsImage(), "::FULL"}).rfind(">"))
        << "one cluster before";
    openShell({{'C', disk.file().string()}});
    ASSERT_TRUE(run("copy c:\\pics\\sunset.rle c:\\full\\new.rle")) << said();
    ASSERT_TRUE(run("copy c:\\pics\\sunset.rle c:\\full\\newer.rle")) << said();
    expectSound(disk);
    EXPECT_EQ(disk.read("FULL/NEW.RLE"), "sunset");
    EXPECT_EQ(disk.read("FULL/NEWER.RLE"), "sunset");
    EXPECT_EQ(disk.names("FULL").size(), 15U);
    const std::string chain = runToolOrFail({"mshowfat", "-i", disk.mtoolsImage(), "::FULL"});
    EXPECT_NE(chain.find(">"), chain.rfind(">")) << chain;
}

// A new entry that takes the end mark's slot moves the end mark on, in the same sector or in
// the next: the stale entries past the old end mark must not come back as files.
TEST_F(FatWritingTest, TakingTheEndMarkKeepsWhatLiesPastItUnlisted) {
    for (const bool lastInSector : {false, true}) {
        SCOPED_TRACE(lastInSector ? "end mark in the last slot of a sector" : "mid-sector");
        const FatDisk disk = floppy({"-F", "12"}, lastInSector ? "last.img" : "mid.img");
        std::vector<std::string> names;
        for (int index = 10; index < 30; ++index) {
            names.push_back("F" + std::to_string(index) + ".TXT");
            // Empty, so that the entries cut off hold no clusters.
            disk.put(names.back(), "", scratch());
        }
        std::size_t cut = 2;
        while (lastInSector &&
               *testing::slotOffset(disk.file(), names[cut].substr(0, 3) + "     TXT") % 512 !=
                   480) {
            ++cut;
        }
        ASSERT_LT(cut + 1, names.size());
        testing::patchImage(disk.file(),
                            *testing::slotOffset(disk.file(), names[cut].substr(0, 3) + "     TXT"),
                            std::string(1, '\0'));
        names.resize(cut);
        ASSERT_EQ(disk.names(""), names);

        openShell({{'C', disk.file().string()}});
        ASSERT_TRUE(run("copy c:\\f10.txt c:\\new.txt")) << said();
        names.push_back("NEW.TXT");
        EXPECT_EQ(disk.names(""), names);
        expectSound(disk);
    }
}

TEST_F(FatWritingTest, AFullRootFolderIsFileCreationError) {
    const FatDisk disk = floppy({"-F", "12", "-r", "16"});
    for (int index = 0; index < 16; ++index) {
        disk.put("F" + std::to_string(index) + ".TXT", "x", scratch());
    }
    openShell({{'C', disk.file().string()}});
    const std::string before = fileBytes(disk.file());
    EXPECT_FALSE(run("copy c:\\f1.txt c:\\new.txt"));
    EXPECT_EQ(said(), std::string(messages::kFileCreationError) + "\n" + kCopiedNone);
    EXPECT_TRUE(fileBytes(disk.file()) == before);
    // A file already there is replaced in its own slot.
    ASSERT_TRUE(run("copy c:\\f1.txt + c:\\f2.txt c:\\f3.txt")) << said();
    EXPECT_EQ(disk.read("F3.TXT"), "xx");
    expectSound(disk);
}

TEST_F(FatWritingTest, AFullVolumeKeepsTheOldFile) {
    const FatDisk disk = floppy({"-F", "12"});
    windowsTree(disk);
    disk.put("WINDOWS/WIN2.COM", startFile("SMALL.RLE"), scratch());
    // Fill all but 20 KiB: the large picture's start file needs 35,300 bytes.
    disk.put("FILLER.BIN", std::string(disk.freeBytes() - 20 * 1024, 'f'), scratch());
    openShell({{'C', disk.file().string()}});
    const std::string before = fileBytes(disk.file());
    EXPECT_FALSE(run(buildCommand("large.rle")));
    EXPECT_NE(said().find(messages::kInsufficientDiskSpace), std::string::npos);
    EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), startFile("SMALL.RLE"));
    EXPECT_TRUE(metadata(disk, 64 * 1024) == before.substr(0, 64 * 1024));
    expectSound(disk);
}

// A file of more than one write's worth on a volume with less room: the second write looks for
// clusters round the end of the FAT and back to its start, past those the first one filled,
// and finds too few. It must not be given the first write's clusters again.
TEST_F(FatWritingTest, AWriteThatWrapsRoundIsRefusedWhenTheRoomIsShort) {
    const FatDisk disk = floppy({"-F", "12", "-s", "1"});
    disk.put("BIG.BIN", pattern(100 * 1024, 6), scratch());
    disk.put("FILLER.BIN", std::string(disk.freeBytes() - 80 * 1024, 'f'), scratch());
    openShell({{'C', disk.file().string()}});
    const std::string before = fileBytes(disk.file());
    EXPECT_FALSE(run("copy c:\\big.bin c:\\copy.bin"));
    EXPECT_NE(said().find(messages::kInsufficientDiskSpace), std::string::npos);
    EXPECT_EQ(disk.read("COPY.BIN"), std::nullopt);
    EXPECT_TRUE(metadata(disk, 33 * 512) == before.substr(0, 33 * 512));
    expectSound(disk);
}

TEST_F(FatWritingTest, ReadOnlyImagesAndFiles) {
    const FatDisk disk = floppy({"-F", "12"});
    windowsTree(disk);
    disk.put("WINDOWS/WIN2.COM", "old", scratch());
    runToolOrFail({"mattrib", "-i", disk.mtoolsImage(), "+r", "::WINDOWS/WIN2.COM"});
    openShell({{'C', disk.file().string()}});
    EXPECT_FALSE(run(buildCommand("small.rle")));
    EXPECT_NE(said().find(messages::kAccessDenied), std::string::npos) << "a read-only file";
    EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), "old");

    shell_.reset();
    if (!readOnlyImage(disk.file())) {
        GTEST_SKIP() << "cannot make the image read-only here";
    }
    const std::string before = fileBytes(disk.file());
    openShell({{'C', (base() / "d").string()}, {'D', disk.file().string()}});
    ASSERT_EQ(refusal_, "");
    ASSERT_TRUE(run("dir d:\\windows > c:\\files.dat")) << "a read-only image still browses";
    EXPECT_FALSE(run("copy d:\\pics\\small.rle d:\\pics\\copy.rle"));
    EXPECT_NE(said().find(messages::kAccessDenied), std::string::npos);
    EXPECT_TRUE(fileBytes(disk.file()) == before);

    openShell({{'C', disk.file().string()}});
    EXPECT_EQ(refusal_, "drive C: " + disk.file().string() + ": " +
                            std::string(image_reasons::kReadOnlyDriveC));
}

TEST_F(FatWritingTest, TheByteLimitStopsTheCopy) {
    const FatDisk disk = floppy({"-F", "12"});
    windowsTree(disk);
    disk.put("WINDOWS/WIN2.COM", "old", scratch());
    openShell({{'C', disk.file().string()}});
    const std::string before = fileBytes(disk.file()).substr(0, 16 * 1024);
    const Expected<CommandOutcome> copied = shell_->run(buildCommand("large.rle"), 35'299);
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(*copied, CommandOutcome::OverLimit);
    EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), "old");
    EXPECT_TRUE(metadata(disk, 16 * 1024) == before);
    expectSound(disk);
}

// Through the seam: a writer dropped before its commit leaves the FAT and the folders as they
// were, and the free bytes too.
TEST_F(FatWritingTest, ADroppedWriterLeavesNothingBehind) {
    const FatDisk disk = floppy({"-F", "12"});
    disk.put("OLD.TXT", "old", scratch());
    ImageVolumes images;
    Expected<std::shared_ptr<FatVolume>, Refusal> volume =
        images.open(disk.file(), std::nullopt, true);
    ASSERT_TRUE(volume.ok()) << volume.failure().reason;
    const FolderHandle root = *(*volume)->root();
    const std::uint64_t freeBefore = (*volume)->freeBytes(root);
    const std::string before = metadata(disk, 33 * 512);
    for (const char* name : {"OLD.TXT", "NEW.TXT"}) {
        std::unique_ptr<FileWriter> writer = (*volume)->replaceFile(root, name, name);
        ASSERT_TRUE(writer->open());
        ASSERT_TRUE(writer->write(std::string(100'000, 'n')));
    }
    EXPECT_EQ((*volume)->freeBytes(root), freeBefore);
    EXPECT_TRUE(metadata(disk, 33 * 512) == before);
    expectSound(disk);
}

// A writer that failed stays failed: its commit writes nothing and gives the first failure, as a
// listing's commit must after a line that could not be written.
TEST_F(FatWritingTest, AWriterThatFailedCommitsNothing) {
    const FatDisk disk = floppy({"-F", "12"});
    disk.put("OLD.TXT", "old", scratch());
    ImageVolumes images;
    Expected<std::shared_ptr<FatVolume>, Refusal> volume =
        images.open(disk.file(), std::nullopt, true);
    ASSERT_TRUE(volume.ok()) << volume.failure().reason;
    const FolderHandle root = *(*volume)->root();
    std::unique_ptr<FileWriter> writer = (*volume)->replaceFile(root, "OLD.TXT", "OLD.TXT");
    writer->setLimit(100);
    ASSERT_TRUE(writer->open());
    ASSERT_TRUE(writer->write(std::string(100, 'n')));
    const WriteStatus over = writer->write("n");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.failure().fault, FileFault::TooLarge);
    const CommitStatus committed = writer->commit(true);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.failure().outcome, CommitOutcome::NotWritten);
    EXPECT_EQ(committed.failure().failure.fault, FileFault::TooLarge);
    EXPECT_EQ(committed.failure().failure.detail, "OLD.TXT: would pass 100 bytes");
    writer.reset();
    EXPECT_EQ(disk.read("OLD.TXT"), "old");
    expectSound(disk);
}

// The listing read back must be the file the listing wrote; a file written over it later is
// another file, even when it comes to stand in the same slot on the same clusters.
TEST_F(FatWritingTest, TheListingIsKnownByItsIdentity) {
    const FatDisk disk = floppy({"-F", "12", "-s", "1"});
    disk.put("ONE.TXT", "one", scratch());
    // Two clusters left: the listing takes one, the first copy over it the other and frees the
    // listing's, which the second copy would then be given, in the listing's slot, if nothing
    // kept it.
    disk.put("FILLER.BIN", std::string(disk.freeBytes() - 2 * 512, 'f'), scratch());
    openShell({{'C', disk.file().string()}});
    ASSERT_TRUE(run("dir > c:\\files.dat"));
    ASSERT_TRUE(shell_->openListing("c:\\files.dat").ok());
    ASSERT_TRUE(run("copy c:\\one.txt c:\\files.dat")) << said();
    EXPECT_FALSE(shell_->openListing("c:\\files.dat").ok());
    run("copy c:\\one.txt c:\\files.dat");
    EXPECT_FALSE(shell_->openListing("c:\\files.dat").ok());
    expectSound(disk);
}

// Another program writes to the image while TAVRO has it open (mtools takes no lock): the next
// command plans its writes on what is on the disk then, so the other program's files stay whole
// and fsck.fat finds nothing. So does a commit after a change made since the writer opened.
TEST_F(FatWritingTest, ASecondWriterLosesNothing) {
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> otherWriter;  // mtools commands, "IMAGE" replaced
    } cases[] = {
        {"NewFileInTheRoot", {{"mcopy", "-i", "IMAGE", "BIN", "::/OTHER.BIN"}}},
        {"FileReplacedInWindows",
         {{"mdel", "-i", "IMAGE", "::/WINDOWS/WIN.COM"},
          {"mcopy", "-i", "IMAGE", "BIN", "::/WINDOWS/OTHER.BIN"}}},
    };
    const std::string other = pattern(240 * 1024, 9);
    const std::filesystem::path source = base() / "other.bin";
    testing::writeBytes(source, other);
    for (const auto& writer : cases) {
        SCOPED_TRACE(writer.name);
        const FatDisk disk = floppy({"-F", "12"});
        windowsTree(disk);
        openShell({{'C', disk.file().string()}});
        ASSERT_TRUE(run("dir c:\\pics > c:\\files.dat")) << said();
        std::string otherPath;
        for (std::vector<std::string> command : writer.otherWriter) {
            for (std::string& argument : command) {
                argument = argument == "IMAGE" ? disk.mtoolsImage()
                           : argument == "BIN" ? source.string()
                                               : argument;
            }
            otherPath = command.back().substr(2);
            runToolOrFail(command);
        }
        ASSERT_TRUE(run(buildCommand("large.rle"))) << said();
        ASSERT_TRUE(run("dir c:\\windows > c:\\files.dat")) << said();
        shell_.reset();
        EXPECT_EQ(disk.read(otherPath), other);
        EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), startFile("LARGE.RLE"));
        expectSound(disk);
    }

    const FatDisk disk = floppy({"-F", "12"});
    ImageVolumes images;
    Expected<std::shared_ptr<FatVolume>, Refusal> volume =
        images.open(disk.file(), std::nullopt, true);
    ASSERT_TRUE(volume.ok()) << volume.failure().reason;
    const FolderHandle root = *(*volume)->root();
    std::unique_ptr<FileWriter> late = (*volume)->replaceFile(root, "LATE.TXT", "LATE.TXT");
    ASSERT_TRUE(late->open());
    // Less than one write's worth: the bytes wait in memory until the commit.
    ASSERT_TRUE(late->write(std::string(10'000, 'l')));
    runToolOrFail({"mcopy", "-i", disk.mtoolsImage(), source.string(), "::/OTHER.BIN"});
    const CommitStatus committed = late->commit(true);
    EXPECT_TRUE(committed) << (committed ? "" : committed.failure().failure.detail);
    EXPECT_EQ(disk.read("LATE.TXT"), std::string(10'000, 'l'));
    EXPECT_EQ(disk.read("OTHER.BIN"), other);
    expectSound(disk);
}

}  // namespace
}  // namespace tavro
