// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"
#include "support/fat_drive_fixture.hpp"

namespace tavro::e2e {
namespace {

using namespace cases;
using testing::FatDisk;
using testing::runTool;
using testing::runToolOrFail;

constexpr std::string_view kPageTitle = "TAVRO V1.0";
constexpr std::string_view kSuccess = "To RUN Windows use WIN2.COM";

// The demo drive's tree on the FAT16 first partition of a 32 MiB raw disk, put there by
// mtools, and the disk converted by qemu-img into `format` (with `options`) at `image`.
void windowsImage(const TemporaryFolder& folder, const DemoDrive& drive,
                  const std::filesystem::path& image, const std::vector<std::string>& options) {
    const FatDisk disk =
        FatDisk::partitioned(folder.path() / "raw.img", 32, "label: dos\n2048,40960,6\n", 2048,
                             40960, {"-F", "16", "-n", "WIN31"});
    for (const char* top : {"WINDOWS", "PICS"}) {
        runToolOrFail(
            {"mcopy", "-s", "-i", disk.mtoolsImage(), (drive.root() / top).string(), "::"});
    }
    std::vector<std::string> arguments{"qemu-img", "convert", "-f", "raw"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(disk.file().string());
    arguments.push_back(image.string());
    runToolOrFail(arguments);
    std::filesystem::remove(disk.file());
}

// The image as a raw disk, as qemu-img reads it, for mtools and fsck.fat.
FatDisk asRaw(const TemporaryFolder& folder, const std::filesystem::path& image,
              const std::string& format) {
    const std::filesystem::path raw = folder.path() / "back.raw";
    std::filesystem::remove(raw);
    runToolOrFail({"qemu-img", "convert", "-f", format, "-O", "raw", image.string(), raw.string()});
    return FatDisk::existing(raw, 2048 * 512);
}

LaunchOptions onImage(const TemporaryFolder& folder, const std::filesystem::path& image) {
    LaunchOptions options;
    options.environment["TAVRO_DRIVE_C"] = image.string();
    options.workingDirectory = folder.path();
    return options;
}

bool browsing(const PtySession& session, std::string_view path, int bottomBorderRow) {
    return lineAt(session, 3) == std::string(14, ' ') + "PATH = " + std::string(path) &&
           session.textAt(bottomBorderRow, 2, 1) == "╚" && session.colorsAt(6, 5) == kHighlighted;
}

// Into PICS, down to SUNSET, Enter on it and on through the information page: true when the
// closing screen says WIN2.COM was written.
bool chooseSunset(PtySession& session) {
    if (!session.waitFor([&] { return browsing(session, "C:\\", 8); })) {
        ADD_FAILURE() << "not browsing C:\\:\n" << session.screenText();
        return false;
    }
    session.pressKey(VTERM_KEY_ENTER);
    if (!session.waitFor([&] { return browsing(session, "C:\\PICS\\", 11); })) {
        return false;
    }
    for (int step = 0; step < 4; ++step) {
        session.pressKey(VTERM_KEY_DOWN);
    }
    if (!session.waitFor([&] { return session.colorsAt(10, 5) == kHighlighted; })) {
        return false;
    }
    session.pressKey(VTERM_KEY_ENTER);
    if (!session.waitForText(2, 35, kPageTitle)) {
        return false;
    }
    session.typeCharacter(' ');
    return session.waitFor([&] { return lineAt(session, 1) == kSuccess; });
}

std::string sunsetStartFile() {
    return std::string(DemoDrive::kWinCnf) + std::string(DemoDrive::kVgaLogo) +
           DemoDrive::pictureBytes("SUNSET.RLE");
}

// qemu-img check's verdict on the image's own metadata; it has no check for VHDs.
void expectMetadataSound(const std::filesystem::path& image, const std::string& format) {
    if (format == "vpc") {
        return;
    }
    const testing::ToolRun checked = runTool({"qemu-img", "check", "-f", format, image.string()});
    EXPECT_EQ(checked.status, 0) << testing::toolVersion("qemu-img") << ":\n" << checked.output;
}

struct Format {
    const char* name;
    std::string driver;
    std::vector<std::string> options;
};

const Format kFormats[] = {
    {"Qcow2", "qcow2", {"-O", "qcow2"}},
    {"DynamicVhd", "vpc", {"-O", "vpc", "-o", "subformat=dynamic"}},
    {"Vdi", "vdi", {"-O", "vdi"}},
    {"Vmdk", "vmdk", {"-O", "vmdk"}},
    {"Vhdx", "vhdx", {"-O", "vhdx"}},
};

// The whole job on drive C in each format qemu-nbd serves: WIN2.COM and FILES.DAT written,
// the rest as it was, the volume and the image's own metadata sound.
TEST(ServedImageJob, EachFormatTakesTheWholeJob) {
    const DemoDrive drive;
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        TemporaryFolder folder;
        const std::filesystem::path image = folder.path() / "win31.disk";
        windowsImage(folder, drive, image, format.options);
        {
            PtySession session(onImage(folder, image));
            ASSERT_TRUE(chooseSunset(session)) << session.screenText() << session.output();
            EXPECT_EQ(answerQuitPrompt(session), 0);
        }
        expectMetadataSound(image, format.driver);
        const FatDisk disk = asRaw(folder, image, format.driver);
        EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), sunsetStartFile());
        EXPECT_EQ(disk.read("WINDOWS/WIN.COM"), DemoDrive::kWinCom);
        EXPECT_TRUE(disk.read("FILES.DAT").has_value());
        const testing::ToolRun checked = disk.check(folder.path());
        EXPECT_EQ(checked.status, 0) << testing::toolVersion("fsck.fat") << ":\n" << checked.output;
    }
}

// An overlay, as an emulator's snapshot keeps it: a qcow2 one on a raw disk, and a VMDK one on
// a VMDK disk (named by its descriptor's parentFileNameHint). The job's writes go to the
// overlay, and the disk below stays byte for byte as it was.
TEST(ServedImageJob, AnOverlayTakesTheWritesAndItsBackingFileStaysAsItWas) {
    const DemoDrive drive;
    const struct {
        const char* name;
        std::string overlayFormat;
        std::string baseFormat;
        std::vector<std::string> baseOptions;
    } cases[] = {
        {"Qcow2OverRaw", "qcow2", "raw", {"-O", "raw"}},
        {"VmdkOverVmdk", "vmdk", "vmdk", {"-O", "vmdk"}},
    };
    for (const auto& layers : cases) {
        SCOPED_TRACE(layers.name);
        TemporaryFolder folder;
        const std::filesystem::path base = folder.path() / "win31.base";
        windowsImage(folder, drive, base, layers.baseOptions);
        const std::filesystem::path overlay = folder.path() / "today.disk";
        runToolOrFail({"qemu-img", "create", "-q", "-f", layers.overlayFormat, "-b", "win31.base",
                       "-F", layers.baseFormat, overlay.string()});
        const std::string before = testing::fileBytes(base);
        {
            PtySession session(onImage(folder, overlay));
            ASSERT_TRUE(chooseSunset(session)) << session.screenText() << session.output();
            EXPECT_EQ(answerQuitPrompt(session), 0);
        }
        EXPECT_TRUE(testing::fileBytes(base) == before);
        expectMetadataSound(overlay, layers.overlayFormat);
        const FatDisk disk = asRaw(folder, overlay, layers.overlayFormat);
        EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), sunsetStartFile());
        EXPECT_EQ(disk.read("WINDOWS/WIN.COM"), DemoDrive::kWinCom);
        const testing::ToolRun checked = disk.check(folder.path());
        EXPECT_EQ(checked.status, 0) << testing::toolVersion("fsck.fat") << ":\n" << checked.output;
    }
}

}  // namespace
}  // namespace tavro::e2e
