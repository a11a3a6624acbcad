// SPDX-License-Identifier: MIT
#include "platform/image/image_drive.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.hpp"
#include "platform/image/image_reasons.hpp"
#include "platform/image/image_store.hpp"
#include "support/fat_drive_fixture.hpp"

namespace tavro {
namespace {

using testing::FatDisk;
using testing::runTool;
using testing::runToolOrFail;

TEST(ImageName, TrailingNumberSplitsOff) {
    const struct {
        const char* text;
        std::optional<ImageName> expected;
    } cases[] = {
        {"win31.img#2", ImageName{"win31.img", 2}},
        {"/pc/disk.img#12", ImageName{"/pc/disk.img", 12}},
        {"disk.img", std::nullopt},
        {"disk.img#", std::nullopt},
        {"#2", std::nullopt},
        {"disk.img#x", std::nullopt},
        {"disk.img#2a", std::nullopt},
        {"disk.img#1234", std::nullopt},
        {"pc#1/disk.img", std::nullopt},
    };
    for (const auto& name : cases) {
        const std::optional<ImageName> split = splitPartitionNumber(name.text);
        ASSERT_EQ(split.has_value(), name.expected.has_value()) << name.text;
        if (split) {
            EXPECT_EQ(split->image, name.expected->image) << name.text;
            EXPECT_EQ(split->partition, name.expected->partition) << name.text;
        }
    }
}

// A program that holds an image open in the background, as an emulator does while it runs;
// ended when dropped.
class HeldImage {
  public:
    explicit HeldImage(const std::vector<std::string>& arguments) {
        int feed[2];
        if (pipe(feed) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            dup2(feed[0], STDIN_FILENO);
            const int nowhere = open("/dev/null", O_WRONLY);
            dup2(nowhere, STDOUT_FILENO);
            dup2(nowhere, STDERR_FILENO);
            close(feed[0]);
            close(feed[1]);
            std::vector<char*> argv;
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(feed[0]);
        input_ = feed[1];
    }
    ~HeldImage() {
        close(input_);
        kill(child_, SIGTERM);
        waitpid(child_, nullptr, 0);
    }
    HeldImage(const HeldImage&) = delete;
    HeldImage& operator=(const HeldImage&) = delete;

  private:
    pid_t child_ = -1;
    int input_ = -1;
};

// Waits until some program holds a lock on the image.
bool lockAppears(const std::filesystem::path& image) {
    const int descriptor = open(image.c_str(), O_RDONLY);
    bool locked = false;
    for (int attempt = 0; attempt < 500 && !locked; ++attempt) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        locked = fcntl(descriptor, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        if (!locked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    close(descriptor);
    return locked;
}

class ImageDriveTest : public testing::FatDriveTest {
  protected:
    // A 32 MiB disk: 1 FAT16 (labelled WIN31), 2 extended holding 5 FAT12 (labelled
    // LOGICAL) and 6 a Linux partition; primary slot 3 empty.
    FatDisk layeredDisk() {
        const FatDisk first = FatDisk::partitioned(base() / "disk.img", 32,
                                                   "label: dos\n"
                                                   "disk.img1 : start=2048, size=24576, type=6\n"
                                                   "disk.img2 : start=26624, size=38912, type=5\n"
                                                   "disk.img5 : start=28672, size=8192, type=1\n"
                                                   "disk.img6 : start=38912, size=8192, type=83\n",
                                                   2048, 24576, {"-F", "16", "-n", "WIN31"});
        FatDisk::format(first.file(), 28672, 8192, {"-F", "12", "-n", "LOGICAL"});
        return first;
    }
    std::string volumeLineOf(char letter) {
        EXPECT_TRUE(run(std::string("dir ") + letter + ":\\ > c:\\files.dat")) << said();
        return testing::crlfLines(*FatDisk::existing(base() / "c.img", 0).read("FILES.DAT")).at(0);
    }
    std::string refusalFor(const std::string& value) {
        openShell({{'C', (base() / "c").string()}, {'D', value}});
        return refusal_;
    }
};

TEST_F(ImageDriveTest, PartitionsByTheirNumbers) {
    const FatDisk disk = layeredDisk();
    const std::string image = disk.file().string();
    FatDisk::bare(base() / "c.img", 1440, {"-F", "12"});
    // Two drives on one image share its lock; a partition named twice is one volume.
    openShell({{'C', (base() / "c.img").string()},
               {'D', image},
               {'E', image + "#5"},
               {'F', image + "#1"}});
    ASSERT_EQ(refusal_, "");
    EXPECT_EQ(volumeLineOf('D'), " Volume in drive D is WIN31");
    EXPECT_EQ(volumeLineOf('E'), " Volume in drive E is LOGICAL");
    // Writes through both letters: one FAT, so neither takes the other's clusters.
    ASSERT_TRUE(run("copy c:\\files.dat d:\\one.txt"));
    ASSERT_TRUE(run("copy c:\\files.dat + c:\\files.dat f:\\two.txt"));
    const std::string listing = *FatDisk::existing(base() / "c.img", 0).read("FILES.DAT");
    shell_.reset();
    EXPECT_EQ(disk.read("ONE.TXT"), listing);
    EXPECT_EQ(disk.read("TWO.TXT"), listing + listing);
    expectSound(disk);

    const std::string prefix = "drive D: " + image;
    EXPECT_EQ(refusalFor(image + "#2"),
              prefix + "#2: " + image_reasons::extendedPartition(2, "5, 6"));
    EXPECT_EQ(refusalFor(image + "#3"),
              prefix + "#3: " + image_reasons::noSuchPartition(3, "1, 2, 5, 6"));
    EXPECT_EQ(refusalFor(image + "#6"),
              prefix + "#6: " + image_reasons::inPartition(6, image_reasons::kNoBootSector));
}

TEST_F(ImageDriveTest, WhatAVariableNames) {
    folder("c");
    // A name that holds "#2" itself is taken as it stands.
    const FatDisk odd = FatDisk::bare(base() / "odd.img#2", 1440, {"-F", "12", "-n", "ODD"});
    openShell({{'C', (base() / "c").string()}, {'D', odd.file().string()}});
    ASSERT_EQ(refusal_, "");
    ASSERT_TRUE(run("dir d:\\ > c:\\files.dat"));
    EXPECT_EQ(testing::crlfLines(contents(base() / "c" / "FILES.DAT")).at(0),
              " Volume in drive D is ODD");

    const FatDisk floppyDisk = floppy({"-F", "12"});
    const std::string floppyName = floppyDisk.file().string();
    EXPECT_EQ(
        refusalFor(floppyName + "#1"),
        "drive D: " + floppyName + "#1: " + std::string(image_reasons::kBareVolumeHasNoPartitions));

    const std::filesystem::path qed = base() / "win31.qed";
    runToolOrFail({"qemu-img", "convert", "-O", "qed", floppyName, qed.string()});
    EXPECT_EQ(refusalFor(qed.string()),
              "drive D: " + qed.string() + ": " + image_reasons::notRead("QED image"));
    // The reason reaches the error report of a command that names the drive, too.
    EXPECT_EQ(shell_->describeFile("d:\\x.txt"), "d:\\x.txt: " + refusal_);

    const std::filesystem::path text = file("notes.txt", std::string(2048, 'n'));
    EXPECT_EQ(refusalFor(text.string()),
              "drive D: " + text.string() + ": " + std::string(image_reasons::kNoFatVolume));

    FatDisk::partitioned(base() / "linux.img", 8, "label: dos\n2048,,83\n", 2048, 8192, {});
    EXPECT_EQ(refusalFor((base() / "linux.img").string()),
              "drive D: " + (base() / "linux.img").string() + ": " +
                  std::string(image_reasons::kNoFatPartition));

    // A fixed VHD of a partitioned disk is that disk.
    const FatDisk disk = partitionedDisk();
    disk.put("WINDOWS/WIN.COM", "win", scratch());
    const std::filesystem::path vhd = base() / "win31.vhd";
    runToolOrFail({"qemu-img", "convert", "-f", "raw", "-O", "vpc", "-o", "subformat=fixed",
                   disk.file().string(), vhd.string()});
    openShell({{'C', (base() / "c").string()}, {'D', vhd.string()}});
    ASSERT_EQ(refusal_, "");
    ASSERT_TRUE(run("copy d:\\windows\\win.com c:\\win.com"));
    EXPECT_EQ(contents(base() / "c" / "WIN.COM"), "win");
}

// An emulator that has the image open (qemu-io takes QEMU's own locks) keeps TAVRO out, for a
// writable image and a read-only one alike; while TAVRO has it, the emulator is kept out.
TEST_F(ImageDriveTest, TheLockKeepsEmulatorsOut) {
    const FatDisk disk = floppy({"-F", "12"});
    const std::string image = disk.file().string();
    {
        HeldImage emulator({"qemu-io", "-f", "raw", image});
        ASSERT_TRUE(lockAppears(disk.file()));
        EXPECT_EQ(refusalFor(image),
                  "drive D: " + image + ": " + std::string(image_reasons::kLocked));
    }
    {
        ImageVolumes images;
        ASSERT_TRUE(images.open(disk.file(), std::nullopt, true).ok());
        const testing::ToolRun emulator = runTool({"qemu-io", "-f", "raw", "-c", "quit", image});
        // qemu-io says why it cannot open the image; that the reason names the lock is its
        // wording, so a failure names its version.
        EXPECT_NE(emulator.status, 0) << testing::toolVersion("qemu-io");
        EXPECT_NE(emulator.output.find("lock"), std::string::npos)
            << testing::toolVersion("qemu-io") << ":\n"
            << emulator.output;
    }
    if (!readOnlyImage(disk.file())) {
        GTEST_SKIP() << "cannot make the image read-only here";
    }
    {
        HeldImage emulator({"qemu-io", "-r", "-f", "raw", image});
        ASSERT_TRUE(lockAppears(disk.file()));
        EXPECT_EQ(refusalFor(image),
                  "drive D: " + image + ": " + std::string(image_reasons::kLocked));
    }
    EXPECT_EQ(refusalFor(image), "");
}

// A FIFO put in place of an image, here one that can only be opened for reading: the open must
// not wait for a writer that never comes. The check runs in a child that an alarm ends, as a
// user who is not root (root may open the FIFO for writing too, which never waits).
TEST_F(ImageDriveTest, AFifoInPlaceOfAnImageIsRefusedWithoutWaiting) {
    const std::filesystem::path fifo = base() / "a.img";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0444), 0);
    std::filesystem::permissions(base(), std::filesystem::perms::all);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        const Expected<std::unique_ptr<ImageFile>, Refusal> file = ImageFile::open(fifo, false);
        ::_exit(!file && file.failure().reason == image_reasons::cannotOpen(EINVAL) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavro
