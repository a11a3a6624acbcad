#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/command_shell.hpp"
#include "platform/image/fat_volume.hpp"
#include "platform/image/image_store.hpp"
#include "support/fat_drive_fixture.hpp"

namespace tavro {
namespace {

using testing::FatDisk;
using testing::fileBytes;
using testing::runTool;

// An image that takes only its first `allowed` sector writes and silently drops the rest, as
// a power cut would leave it; the program goes on as if every write had reached the disk.
class CutOffImage : public ImageStore {
  public:
    CutOffImage(std::vector<std::uint8_t> bytes, std::uint64_t allowed)
        : image_(std::move(bytes)), allowed_(allowed) {}
    std::uint64_t size() const override { return image_.size(); }
    bool writable() const override { return true; }
    bool read(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        return image_.read(offset, bytes);
    }
    bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        // Every write of a FAT volume is of whole sectors; count them one by one.
        EXPECT_EQ(offset % 512, 0U);
        EXPECT_EQ(bytes.size() % 512, 0U);
        for (std::size_t at = 0; at < bytes.size(); at += 512) {
            if (sectorWrites_++ < allowed_ && !image_.write(offset + at, bytes.subspan(at, 512))) {
                return false;
            }
        }
        return true;
    }
    bool flush() override { return true; }

    std::uint64_t sectorWrites() const { return sectorWrites_; }
    const std::vector<std::uint8_t>& bytes() const { return image_.bytes(); }

  private:
    MemoryImage image_;
    std::uint64_t allowed_;
    std::uint64_t sectorWrites_ = 0;
};

// What fsck.fat -n may say of a volume after a crash: that its FATs differ (the first one is
// ahead) and that some clusters are used by no file. Anything else is damage.
std::string unexpectedFsckLines(const std::string& report) {
    static const std::regex allowed(
        R"(fsck\.fat .*|FATs differ but appear to be intact\.|  Using first FAT\.|)"
        R"(Reclaimed [0-9]+ unused clusters? \([0-9]+ bytes\)\.|Leaving filesystem unchanged\.|)"
        R"(.*: [0-9]+ files, [0-9]+/[0-9]+ clusters|)");
    std::string unexpected;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, allowed)) {
            unexpected += line + "\n";
        }
    }
    return unexpected;
}

class CrashSafetyTest : public testing::FatDriveTest {
  protected:
    // Runs `command` on drive C, the volume of `disk`, with the image cut off after `allowed`
    // sector writes; gives the sector writes it asked for and leaves the volume in `volume`.
    std::uint64_t runCutOff(const FatDisk& disk, const std::string& original,
                            const std::string& command, std::uint64_t allowed,
                            const std::filesystem::path& volume) {
        auto image = std::make_shared<CutOffImage>(
            std::vector<std::uint8_t>(original.begin(), original.end()), allowed);
        Checked<std::shared_ptr<FatVolume>> fat =
            FatVolume::open(image, disk.offset(), original.size() - disk.offset(), "C");
        EXPECT_TRUE(fat.ok());
        if (!fat) {
            return 0;
        }
        DriveTable drives;
        drives.setDrive('C', Drive{disk.file(), {}, *fat});
        CommandShell shell(std::move(drives), console_);
        EXPECT_TRUE(shell.run(command).ok());
        const std::vector<std::uint8_t>& bytes = image->bytes();
        testing::writeBytes(
            volume, std::string(bytes.begin() + static_cast<long>(disk.offset()), bytes.end()));
        return image->sectorWrites();
    }

    // For every number of sector writes that reach the disk, from none to all of them: the
    // file is whole in its old or its new form (or absent, when it was new), and fsck.fat finds
    // at most unreferenced clusters and FATs that differ.
    void cutAtEveryWrite(const FatDisk& disk, const std::string& command,
                         const std::string& dosPath, const std::optional<std::string>& oldBytes,
                         const std::string& newBytes) {
        const std::string original = fileBytes(disk.file());
        const std::filesystem::path volume = base() / "cut.img";
        const std::uint64_t total =
            runCutOff(disk, original, command, std::numeric_limits<std::uint64_t>::max(), volume);
        ASSERT_GT(total, 3U);
        const FatDisk cut = FatDisk::existing(volume, 0);
        ASSERT_EQ(cut.read(dosPath), newBytes) << "the uncut write";
        bool sawOld = false;
        for (std::uint64_t allowed = 0; allowed <= total; ++allowed) {
            SCOPED_TRACE("after " + std::to_string(allowed) + " of " + std::to_string(total) +
                         " sector writes");
            runCutOff(disk, original, command, allowed, volume);
            const std::optional<std::string> found = cut.read(dosPath);
            EXPECT_TRUE(found == oldBytes || found == newBytes)
                << (found ? std::to_string(found->size()) + " bytes" : "no file");
            sawOld = sawOld || found == oldBytes;
            const testing::ToolRun checked = runTool({"fsck.fat", "-n", volume.string()});
            EXPECT_EQ(unexpectedFsckLines(checked.output), "") << checked.output;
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

}  // namespace
}  // namespace tavro
