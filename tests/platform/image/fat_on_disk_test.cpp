// SPDX-License-Identifier: MIT
// Another program writes the FAT between TAVRO's steps (mtools takes no lock): TAVRO writes no
// data into a cluster that is no longer free, and writes only its own entries into the FAT
// sectors as the disk holds them then. mtools reads every file back and fsck.fat finds nothing.
// The writers' cases run on the image file itself and through the chunks that a served disk
// keeps, which must not hide from a writer what the other program wrote.
#include "platform/image/fat_on_disk.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/fat_volume.hpp"
#include "platform/image/image_reasons.hpp"
#include "platform/image/image_store.hpp"
#include "support/fat_drive_fixture.hpp"
#include "support/kept_chunks_image.hpp"
#include "support/meddled_image.hpp"

namespace tavro {
namespace {

using testing::FatDisk;
using testing::KeptChunksImage;
using testing::MeddledImage;
using testing::runToolOrFail;

std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>(seed + static_cast<char>(index % 61));
    }
    return bytes;
}

class FatOnDiskTest : public testing::FatDriveTest {
  protected:
    // A floppy of one-sector clusters: DEL.TXT in clusters 2-4, KEEP.TXT after it, the rest
    // free; OTHER.BIN and SMALL.BIN ready to be copied in by the other program.
    FatDisk disk() {
        const FatDisk made = floppy({"-F", "12", "-s", "1"});
        made.put("DEL.TXT", pattern(1500, 'd'), scratch());
        made.put("KEEP.TXT", pattern(700, 'k'), scratch());
        testing::writeBytes(base() / "other.bin", pattern(130 * 1024, 'o'));
        testing::writeBytes(base() / "small.bin", pattern(400, 's'));
        testing::writeBytes(base() / "empty.bin", "");
        return made;
    }

    // The volume, locked as drive C is, with every access to the disk shown to
    // `image_->before`; read through kept chunks when `keptChunks`, so that only what reaches
    // the disk is shown.
    std::shared_ptr<FatVolume> open(const FatDisk& disk, bool keptChunks = false) {
        Expected<std::unique_ptr<ImageFile>, Refusal> file = ImageFile::open(disk.file(), true);
        EXPECT_TRUE(file.ok());
        if (!file) {
            return nullptr;
        }
        image_ = std::make_shared<MeddledImage>(std::shared_ptr<ImageStore>(std::move(*file)));
        std::shared_ptr<ImageStore> store = image_;
        if (keptChunks) {
            store = std::make_shared<KeptChunksImage>(std::move(store));
        }
        Expected<std::shared_ptr<FatVolume>, Refusal> volume =
            FatVolume::open(store, 0, store->size(), disk.file().string());
        EXPECT_TRUE(volume.ok());
        return volume ? *volume : nullptr;
    }

    // What the other program does: mtools commands on the image, "IMAGE" and "BASE/" replaced.
    std::function<void()> other(const FatDisk& disk,
                                std::vector<std::vector<std::string>> commands) {
        return [this, &disk, commands]() mutable {
            for (std::vector<std::string>& command : commands) {
                for (std::string& argument : command) {
                    if (argument == "IMAGE") {
                        argument = disk.mtoolsImage();
                    } else if (argument.starts_with("BASE/")) {
                        argument = (base() / argument.substr(5)).string();
                    }
                }
                runToolOrFail(command);
            }
        };
    }

    // What the other program wrote is whole, and the volume sound; TAVRO's file is whole when
    // the commit said so and absent when it did not.
    void expectBothWhole(const FatDisk& disk, const std::string& otherName,
                         const std::string& otherBytes, CommitOutcome outcome,
                         const std::string& ours) {
        EXPECT_EQ(disk.read(otherName), otherBytes);
        EXPECT_EQ(disk.read("NEW.TXT"),
                  outcome == CommitOutcome::Written ? std::optional(ours) : std::nullopt);
        EXPECT_EQ(disk.read("KEEP.TXT"), pattern(700, 'k'));
        expectSound(disk);
    }

    std::shared_ptr<MeddledImage> image_;
};

const std::vector<std::string> kCopyOther{"mcopy", "-i", "IMAGE", "BASE/other.bin", "::OTHER.BIN"};
const std::vector<std::string> kCopySmall{"mcopy", "-i", "IMAGE", "BASE/small.bin", "::SMALL.BIN"};
const std::vector<std::string> kDeleteDel{"mdel", "-i", "IMAGE", "::DEL.TXT"};
const std::vector<std::string> kCopyEmpty{"mcopy", "-i", "IMAGE", "BASE/empty.bin", "::EMPTY.TXT"};

// A listing over 64 KiB goes out in two writes; another file is committed before the first or
// between them. Each write goes where the disk has clusters free then, and once the other file
// took clusters that TAVRO had filled, TAVRO writes nothing more.
TEST_F(FatOnDiskTest, EachDataWriteGoesWhereTheDiskIsFreeThen) {
    const struct {
        const char* name;
        bool afterFirstWrite;
        std::vector<std::vector<std::string>> commands;
        const char* otherName;
        std::size_t otherSize;
        CommitOutcome outcome;
    } cases[] = {
        {"BeforeTheFirstWrite",
         false,
         {kCopyOther},
         "OTHER.BIN",
         130 * 1024,
         CommitOutcome::Written},
        // mtools takes the first free clusters: those TAVRO has just filled.
        {"OverTheFilledClusters",
         true,
         {kCopyOther},
         "OTHER.BIN",
         130 * 1024,
         CommitOutcome::NotWritten},
        // The freed clusters come before TAVRO's, which stay free.
        {"IntoAFreedFile",
         true,
         {kDeleteDel, kCopySmall},
         "SMALL.BIN",
         400,
         CommitOutcome::Written},
        // An entry without clusters changes the folder alone: TAVRO's entry goes in another slot.
        {"AnEmptyFileBesideIt", true, {kCopyEmpty}, "EMPTY.TXT", 0, CommitOutcome::Written},
    };
    for (const bool keptChunks : {false, true}) {
        for (const auto& writer : cases) {
            SCOPED_TRACE(std::string(writer.name) + (keptChunks ? ", kept chunks" : ""));
            const FatDisk made = disk();
            const std::shared_ptr<FatVolume> volume = open(made, keptChunks);
            ASSERT_TRUE(volume);
            const FolderHandle root = *volume->root();
            std::unique_ptr<FileWriter> listing = volume->replaceFile(root, "NEW.TXT", "NEW.TXT");
            ASSERT_TRUE(listing->open());
            const std::string ours = pattern(64 * 1024, 'a') + pattern(70 * 1024, 'b');
            const std::function<void()> meddle = other(made, writer.commands);
            if (!writer.afterFirstWrite) {
                meddle();
            }
            const WriteStatus firstWritten = listing->write(ours.substr(0, 64 * 1024));
            EXPECT_TRUE(firstWritten) << (firstWritten ? "" : firstWritten.failure().detail);
            if (writer.afterFirstWrite) {
                meddle();
            }
            const WriteStatus secondWritten = listing->write(ours.substr(64 * 1024));
            EXPECT_EQ(secondWritten.ok(), writer.outcome == CommitOutcome::Written);
            const CommitStatus committed = listing->commit(false);
            const CommitOutcome outcome = outcomeOf(committed);
            const std::string detail = committed ? "" : committed.failure().failure.detail;
            EXPECT_EQ(outcome, writer.outcome) << detail;
            if (outcome == CommitOutcome::NotWritten) {
                EXPECT_NE(detail.find(image_reasons::kImageChanged), std::string::npos);
            }
            listing.reset();
            image_.reset();
            expectBothWhole(made, writer.otherName,
                            pattern(writer.otherSize, writer.otherName[0] == 'O' ? 'o' : 's'),
                            outcome, ours);
        }
    }
}

// The other program writes between TAVRO's last read of the FAT and its write of the new
// chain (at TAVRO's first look at the FAT after its data went out). TAVRO writes its own entries
// into the sectors as they are then, in both copies; when the other program took a cluster
// that TAVRO filled, nothing is written.
TEST_F(FatOnDiskTest, TheChainIsWrittenIntoTheFatAsTheDiskHoldsIt) {
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> commands;
        CommitOutcome outcome;
    } cases[] = {
        // SMALL.BIN takes the first of DEL.TXT's three clusters: a FAT written from TAVRO's
        // copy would give it DEL.TXT's old chain.
        {"OtherEntriesOfTheSameSector", {kDeleteDel, kCopySmall}, CommitOutcome::Written},
        {"ATakenCluster", {kCopySmall}, CommitOutcome::NotWritten},
    };
    for (const bool keptChunks : {false, true}) {
        for (const auto& writer : cases) {
            SCOPED_TRACE(std::string(writer.name) + (keptChunks ? ", kept chunks" : ""));
            const FatDisk made = disk();
            const std::shared_ptr<FatVolume> volume = open(made, keptChunks);
            ASSERT_TRUE(volume);
            const FatGeometry geometry = volume->geometry();
            bool dataWritten = false;
            bool acted = false;
            const std::function<void()> meddle = other(made, writer.commands);
            image_->before = [&](MeddledImage::Access access, std::uint64_t offset, std::size_t) {
                if (access == MeddledImage::Access::Write && offset >= geometry.dataOffset()) {
                    dataWritten = true;
                } else if (dataWritten && !acted && offset >= geometry.fatOffset(0) &&
                           offset < geometry.rootOffset()) {
                    acted = true;
                    meddle();
                }
            };
            const FolderHandle root = *volume->root();
            std::unique_ptr<FileWriter> file = volume->replaceFile(root, "NEW.TXT", "NEW.TXT");
            const std::string ours = pattern(2000, 'n');
            ASSERT_TRUE(file->open());
            ASSERT_TRUE(file->write(ours));
            const CommitStatus committed = file->commit(true);
            const CommitOutcome outcome = outcomeOf(committed);
            const std::string detail = committed ? "" : committed.failure().failure.detail;
            EXPECT_TRUE(acted);
            EXPECT_EQ(outcome, writer.outcome) << detail;
            if (outcome == CommitOutcome::NotWritten) {
                EXPECT_NE(detail.find(image_reasons::kImageChanged), std::string::npos);
            }
            file.reset();
            image_.reset();
            expectBothWhole(made, "SMALL.BIN", pattern(400, 's'), outcome, ours);
            EXPECT_EQ(made.read("DEL.TXT").has_value(), writer.commands.size() == 1);
        }
    }
}

// A command reads the folders as the disk holds them when it starts: a file that the other
// program copied in or deleted since the last command is seen.
TEST_F(FatOnDiskTest, EachCommandSeesTheFoldersAsTheDiskHoldsThem) {
    const FatDisk made = disk();
    const std::shared_ptr<FatVolume> volume = open(made);
    ASSERT_TRUE(volume);
    const FolderHandle before = *volume->root();
    EXPECT_TRUE(volume->find(before, "DEL.TXT"));
    EXPECT_FALSE(volume->find(before, "SMALL.BIN"));
    other(made, {kDeleteDel, kCopySmall})();
    const FolderHandle after = *volume->root();
    EXPECT_FALSE(volume->find(after, "DEL.TXT"));
    EXPECT_TRUE(volume->find(after, "SMALL.BIN"));
}

// A crash between the two FAT copies left the second one behind: DEL.TXT's clusters are free in
// the first copy, which DOS and fsck go by, and still DEL.TXT's chain in the second. TAVRO takes
// them by the first copy and writes its entries into both, refusing nothing.
TEST_F(FatOnDiskTest, ASecondFatLeftBehindByACrashTakesTheChainAsItIs) {
    const FatDisk made = disk();
    const std::uint64_t secondFat = (1 + 9) * 512;  // one reserved sector, nine per FAT
    const std::string before = testing::fileRange(made.file(), secondFat, 512);
    runToolOrFail({"mdel", "-i", made.mtoolsImage(), "::DEL.TXT"});
    testing::patchImage(made.file(), secondFat, before);
    const std::shared_ptr<FatVolume> volume = open(made);
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->geometry().fatOffset(1), secondFat);
    const FolderHandle root = *volume->root();
    std::unique_ptr<FileWriter> file = volume->replaceFile(root, "NEW.TXT", "NEW.TXT");
    ASSERT_TRUE(file->open());
    ASSERT_TRUE(file->write(pattern(1000, 'n')));
    const CommitStatus committed = file->commit(true);
    EXPECT_TRUE(committed) << (committed ? "" : committed.failure().failure.detail);
    file.reset();
    EXPECT_EQ(made.read("NEW.TXT"), pattern(1000, 'n'));
    EXPECT_EQ(made.read("KEEP.TXT"), pattern(700, 'k'));
}

}  // namespace
}  // namespace tavro
