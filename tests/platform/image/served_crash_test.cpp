// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/dos/command_shell.hpp"
#include "platform/image/fat_volume.hpp"
#include "platform/image/served_image.hpp"
#include "support/fat_drive_fixture.hpp"

namespace tavro {
namespace {

using testing::FatDisk;
using testing::runTool;
using testing::runToolOrFail;

// How a served disk is cut off: the server killed, as a crash of it would end it (what it had
// not yet written of its own tables is lost with it, what it wrote to the file stays); or the
// connection ended, as when TAVRO is killed (the server closes the image after the last whole
// request).
enum class Cut { Server, Connection };

// The served image, cut off before the `cutAt`th write or flush (counting both from 1).
class CutServer : public ImageStore {
  public:
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    CutServer(std::unique_ptr<ServedImage> served, std::uint64_t cutAt, Cut cut)
        : served_(std::move(served)), cutAt_(cutAt), cut_(cut) {}
    std::uint64_t size() const override { return served_->size(); }
    bool writable() const override { return served_->writable(); }
    Expected<Success, SystemError> read(std::uint64_t offset,
                                        std::span<std::uint8_t> bytes) override {
        return served_->read(offset, bytes);
    }
    Expected<Success, SystemError> write(std::uint64_t offset,
                                         std::span<const std::uint8_t> bytes) override {
        step();
        return served_->write(offset, bytes);
    }
    Expected<Success, SystemError> flush() override {
        step();
        return served_->flush();
    }
    std::uint64_t steps() const { return steps_; }

  private:
    void step() {
        if (++steps_ != cutAt_) {
            return;
        }
        if (cut_ == Cut::Connection) {
            served_->dropConnection();
            return;
        }
        ::kill(served_->serverProcess(), SIGKILL);
        ::waitpid(served_->serverProcess(), nullptr, 0);
    }
    std::unique_ptr<ServedImage> served_;
    std::uint64_t cutAt_;
    Cut cut_;
    std::uint64_t steps_ = 0;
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
constexpr std::uint64_t kVolumeOffset = 2048 * 512;
// Past the 64 KiB clusters that the disk's files took when it was converted: the new file
// needs clusters of the image that the server must allocate, and its tables must say so.
constexpr std::size_t kPictureBytes = 200 * 1024;

// Every cut of both kinds, at each step and after the last.
std::vector<std::pair<Cut, std::uint64_t>> cuts(std::uint64_t steps) {
    std::vector<std::pair<Cut, std::uint64_t>> all;
    for (const Cut cut : {Cut::Server, Cut::Connection}) {
        for (std::uint64_t cutAt = 1; cutAt <= steps + 1; ++cutAt) {
            all.emplace_back(cut, cutAt);
        }
    }
    return all;
}

class ServedCrashTest : public testing::FatDriveTest {
  protected:
    // Replaces WIN2.COM on the image at `image`, of driver `driver`, its server killed at the
    // `cutAt`th write or flush; gives the writes and flushes the replacement made.
    std::uint64_t replace(const std::filesystem::path& image, const std::string& driver,
                          std::uint64_t cutAt, Cut cut) {
        Expected<std::unique_ptr<ServedImage>, Refusal> served = ServedImage::start(ServerPlan{
            Descriptor(::open(image.c_str(), O_RDWR | O_CLOEXEC)), image, driver, true, {}});
        EXPECT_TRUE(served.ok()) << served.failure().reason;
        if (!served) {
            return 0;
        }
        const auto store = std::make_shared<CutServer>(std::move(*served), cutAt, cut);
        Expected<std::shared_ptr<FatVolume>, Refusal> fat =
            FatVolume::open(store, kVolumeOffset, store->size() - kVolumeOffset, "C");
        EXPECT_TRUE(fat.ok());
        if (!fat) {
            return 0;
        }
        DriveTable drives;
        drives.setDrive('C', Drive{image, {}, *fat});
        CommandShell shell(std::move(drives), console_);
        EXPECT_TRUE(shell.run(std::string(kBuild)).ok());
        return store->steps();
    }

    // For every write and flush of WIN2.COM's replacement, the disk cut off there: qemu-img
    // check finds the image sound (clusters that no table uses are allowed: the server had
    // taken them and not yet said so), WIN2.COM is whole in its old or its new form, the other
    // files are as they were, and fsck.fat finds at most what a crash of a raw disk leaves.
    void cutAtEveryStep(const std::string& format, const std::vector<std::string>& options) {
        const FatDisk disk =
            FatDisk::partitioned(base() / "raw.img", 6, "label: dos\n2048,8192,6\n", 2048, 8192,
                                 {"-F", "16", "-s", "1"});
        const std::string oldBytes = pattern(9000, 1);
        const std::string newBytes =
            pattern(1200, 2) + pattern(2500, 3) + pattern(kPictureBytes, 4);
        disk.put("WINDOWS/WIN.COM", "WIN.COM", scratch());
        disk.put("WINDOWS/WIN2.COM", oldBytes, scratch());
        disk.put("WINDOWS/SYSTEM/WIN.CNF", pattern(1200, 2), scratch());
        disk.put("WINDOWS/SYSTEM/VGALOGO.LGO", pattern(2500, 3), scratch());
        disk.put("PICS/SKY.RLE", pattern(kPictureBytes, 4), scratch());
        const std::filesystem::path pristine = base() / "pristine";
        std::vector<std::string> arguments{"qemu-img", "convert", "-f", "raw"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(disk.file().string());
        arguments.push_back(pristine.string());
        runToolOrFail(arguments);

        const std::filesystem::path image = base() / "cut";
        const std::filesystem::path raw = base() / "cut.raw";
        const FatDisk rawDisk = FatDisk::existing(raw, kVolumeOffset);
        std::filesystem::copy_file(pristine, image);
        const std::uint64_t total = replace(image, format, CutServer::kNever, Cut::Server);
        ASSERT_GT(total, 3U);
        bool sawOld = false;
        bool sawNew = false;
        for (const auto& [cut, cutAt] : cuts(total)) {
            SCOPED_TRACE(std::string(cut == Cut::Server ? "server killed" : "connection ended") +
                         " at step " + std::to_string(cutAt) + " of " + std::to_string(total));
            std::filesystem::copy_file(pristine, image,
                                       std::filesystem::copy_options::overwrite_existing);
            replace(image, format, cutAt, cut);
            if (format != "vpc") {
                const testing::ToolRun checked =
                    runTool({"qemu-img", "check", "-f", format, image.string()});
                // 0: sound; 3: leaked clusters only.
                EXPECT_TRUE(checked.status == 0 || checked.status == 3)
                    << testing::toolVersion("qemu-img") << " exited " << checked.status << ":\n"
                    << checked.output;
            }
            std::filesystem::remove(raw);
            runToolOrFail(
                {"qemu-img", "convert", "-f", format, "-O", "raw", image.string(), raw.string()});
            const std::optional<std::string> found = rawDisk.read("WINDOWS/WIN2.COM");
            EXPECT_TRUE(found == oldBytes || found == newBytes)
                << (found ? std::to_string(found->size()) + " bytes" : "no file");
            sawOld = sawOld || found == oldBytes;
            sawNew = sawNew || found == newBytes;
            EXPECT_EQ(rawDisk.read("WINDOWS/WIN.COM"), "WIN.COM");
            EXPECT_EQ(rawDisk.read("PICS/SKY.RLE"), pattern(kPictureBytes, 4));
            const testing::ToolRun checked = rawDisk.check(scratch());
            EXPECT_EQ(testing::unexpectedFsckLines(checked.output), "")
                << testing::toolVersion("fsck.fat") << ":\n"
                << checked.output;
        }
        EXPECT_TRUE(sawOld);
        EXPECT_TRUE(sawNew);
    }
};

TEST_F(ServedCrashTest, Qcow2) {
    cutAtEveryStep("qcow2", {"-O", "qcow2"});
}
TEST_F(ServedCrashTest, DynamicVhd) {
    cutAtEveryStep("vpc", {"-O", "vpc", "-o", "subformat=dynamic"});
}
TEST_F(ServedCrashTest, Vdi) {
    cutAtEveryStep("vdi", {"-O", "vdi"});
}
TEST_F(ServedCrashTest, Vmdk) {
    cutAtEveryStep("vmdk", {"-O", "vmdk"});
}
TEST_F(ServedCrashTest, Vhdx) {
    cutAtEveryStep("vhdx", {"-O", "vhdx"});
}

}  // namespace
}  // namespace tavro
