// SPDX-License-Identifier: MIT
// An image that another file takes the place of while TAVRO has it open (renamed over it, or
// the image removed): what TAVRO would write goes into a file that no path names, so no
// command uses the drive any more and no write into it is reported as done.
#include "platform/image/image_store.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/messages.hpp"
#include "platform/image/fat_volume.hpp"
#include "platform/image/image_reasons.hpp"
#include "support/fat_drive_fixture.hpp"
#include "support/meddled_image.hpp"

namespace tavro {
namespace {

using testing::FatDisk;
using testing::MeddledImage;

class ImageStoreTest : public testing::FatDriveTest {
  protected:
    // Puts a fresh image, with a file of its own, in the place of `disk`'s, as mv does.
    void replace(const FatDisk& disk) {
        const FatDisk other = floppy({"-F", "12"}, "other.img");
        other.put("THEIRS.TXT", "theirs", scratch());
        ASSERT_EQ(std::rename(other.file().c_str(), disk.file().c_str()), 0);
    }
};

TEST_F(ImageStoreTest, NoCommandUsesAReplacedImage) {
    folder("c");
    testing::writeBytes(base() / "c" / "X.TXT", "x");
    const FatDisk disk = floppy({"-F", "12"}, "d.img");
    openShell({{'C', (base() / "c").string()}, {'D', disk.file().string()}});
    ASSERT_EQ(refusal_, "");
    ASSERT_TRUE(run("copy c:\\x.txt d:\\one.txt")) << said();
    ASSERT_TRUE(run("dir d:\\")) << said();
    said();
    replace(disk);
    EXPECT_FALSE(run("copy c:\\x.txt d:\\two.txt"));
    EXPECT_NE(said().find(messages::kInvalidDrive), std::string::npos);
    EXPECT_FALSE(run("dir d:\\"));
    EXPECT_FALSE(run("copy d:\\one.txt c:\\one.txt"));
    const auto listing = shell_->openListing("d:\\one.txt");
    ASSERT_FALSE(listing.ok());
    EXPECT_NE(listing.failure().hostDetail.find(disk.file().string() + ": " +
                                                std::string(image_reasons::kImageReplaced)),
              std::string::npos)
        << listing.failure().hostDetail;
    EXPECT_EQ(disk.read("TWO.TXT"), std::nullopt);
    EXPECT_EQ(disk.read("THEIRS.TXT"), "theirs");
}

// Within one command: the image is replaced after the writer opened, or while its commit
// switches the entry. The commit says that nothing was written, and the image at the path
// holds nothing of it.
TEST_F(ImageStoreTest, AWriteIntoAReplacedImageIsNotWritten) {
    const struct {
        const char* name;
        bool atTheSwitch;  // else before the commit
        bool removed;      // else replaced
    } cases[] = {
        {"ReplacedBeforeTheCommit", false, false},
        {"ReplacedAtTheEntrySwitch", true, false},
        {"RemovedAtTheEntrySwitch", true, true},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.name);
        const FatDisk disk = floppy({"-F", "12"}, "d.img");
        Expected<std::unique_ptr<ImageFile>, Refusal> file = ImageFile::open(disk.file(), true);
        ASSERT_TRUE(file.ok());
        const auto image =
            std::make_shared<MeddledImage>(std::shared_ptr<ImageStore>(std::move(*file)));
        Expected<std::shared_ptr<FatVolume>, Refusal> volume =
            FatVolume::open(image, 0, image->size(), disk.file().string());
        ASSERT_TRUE(volume.ok());
        const FatGeometry geometry = (*volume)->geometry();
        const auto act = [&] {
            if (change.removed) {
                std::filesystem::remove(disk.file());
            } else {
                replace(disk);
            }
        };
        bool acted = false;
        image->before = [&](MeddledImage::Access access, std::uint64_t offset, std::size_t) {
            if (change.atTheSwitch && !acted && access == MeddledImage::Access::Write &&
                offset >= geometry.rootOffset() && offset < geometry.dataOffset()) {
                acted = true;
                act();
            }
        };
        const FolderHandle root = *(*volume)->root();
        std::unique_ptr<FileWriter> writer = (*volume)->replaceFile(root, "NEW.TXT", "NEW.TXT");
        ASSERT_TRUE(writer->open());
        ASSERT_TRUE(writer->write("new"));
        if (!change.atTheSwitch) {
            act();
        }
        const CommitStatus committed = writer->commit(true);
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.failure().outcome, CommitOutcome::NotWritten);
        const std::string& detail = committed.failure().failure.detail;
        EXPECT_NE(detail.find(image_reasons::kImageReplaced), std::string::npos) << detail;
        EXPECT_FALSE((*volume)->root());
        if (!change.removed) {
            EXPECT_EQ(disk.read("NEW.TXT"), std::nullopt);
            EXPECT_EQ(disk.read("THEIRS.TXT"), "theirs");
        }
    }
}

}  // namespace
}  // namespace tavro
