#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/messages.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"
#include "platform/image/image_reasons.hpp"
#include "support/fat_drive_fixture.hpp"

namespace tavro::e2e {
namespace {

using namespace cases;
using testing::FatDisk;

constexpr std::string_view kPageTitle = "TAVRO V1.0";
constexpr std::string_view kSuccess = "To RUN Windows use WIN2.COM";

// The demo drive's tree (a Windows installation and PICS with three pictures) on the FAT16
// first partition of a 32 MiB disk image, as an emulator keeps it.
FatDisk windowsImage(const TemporaryFolder& folder, const DemoDrive& drive) {
    const FatDisk disk =
        FatDisk::partitioned(folder.path() / "win31.img", 32, "label: dos\n2048,40960,6\n", 2048,
                             40960, {"-F", "16", "-n", "WIN31"});
    for (const char* top : {"WINDOWS", "PICS"}) {
        testing::runToolOrFail(
            {"mcopy", "-s", "-i", disk.mtoolsImage(), (drive.root() / top).string(), "::"});
    }
    return disk;
}

LaunchOptions onImage(const TemporaryFolder& folder, const std::string& driveC) {
    LaunchOptions options;
    options.environment["TAVRO_DRIVE_C"] = driveC;
    options.workingDirectory = folder.path();
    return options;
}

bool browsing(const PtySession& session, std::string_view path, int bottomBorderRow) {
    return lineAt(session, 3) == std::string(14, ' ') + "PATH = " + std::string(path) &&
           session.textAt(bottomBorderRow, 2, 1) == "╚" && session.colorsAt(6, 5) == kHighlighted;
}

TEST(ImageJob, PictureInAnImageBecomesWin2ComInIt) {
    TemporaryFolder folder;
    const DemoDrive drive;
    const FatDisk disk = windowsImage(folder, drive);
    {
        PtySession session(onImage(folder, disk.file().string()));
        ASSERT_TRUE(session.waitFor([&] { return browsing(session, "C:\\", 8); }))
            << session.screenText();
        session.pressKey(VTERM_KEY_ENTER);
        ASSERT_TRUE(session.waitFor([&] { return browsing(session, "C:\\PICS\\", 11); }))
            << session.screenText();
        // ., .., CASTLE, OCEAN, SUNSET.
        for (int step = 0; step < 4; ++step) {
            session.pressKey(VTERM_KEY_DOWN);
        }
        ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(10, 5) == kHighlighted; }));
        EXPECT_EQ(session.textAt(10, 5, 6), "SUNSET");
        session.pressKey(VTERM_KEY_ENTER);
        ASSERT_TRUE(session.waitForText(2, 35, kPageTitle)) << session.screenText();
        session.typeCharacter(' ');
        ASSERT_TRUE(session.waitFor([&] { return lineAt(session, 1) == kSuccess; }))
            << session.screenText();
        EXPECT_EQ(answerQuitPrompt(session), 0);
    }
    EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), std::string(DemoDrive::kWinCnf) +
                                                 std::string(DemoDrive::kVgaLogo) +
                                                 DemoDrive::pictureBytes("SUNSET.RLE"));
    EXPECT_EQ(disk.read("WINDOWS/WIN.COM"), DemoDrive::kWinCom);
    EXPECT_TRUE(disk.read("FILES.DAT").has_value());
    const testing::ToolRun checked = disk.check(folder.path());
    EXPECT_EQ(checked.status, 0) << checked.output;
}

// Refused before the screen is taken, in one line, with nothing written.
TEST(ImageJob, AnImageThatCannotBeDriveCIsRefusedAtStart) {
    TemporaryFolder folder;
    const DemoDrive drive;
    const FatDisk disk = windowsImage(folder, drive);
    const std::string image = disk.file().string();
    const struct {
        const char* name;
        std::string driveC;
        std::string line;
    } cases[] = {
        {"NoSuchPartition", image + "#4",
         "tavro: drive C: " + image + "#4: " + image_reasons::noSuchPartition(4, "1")},
        {"ReadOnly", image,
         "tavro: drive C: " + image + ": " + std::string(image_reasons::kReadOnlyDriveC)},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        if (std::string(refused.name) == "ReadOnly" && !testing::makeReadOnly(disk.file())) {
            GTEST_SKIP() << "cannot make the image read-only here";
        }
        const std::string before = testing::fileBytes(disk.file());
        PtySession session(onImage(folder, refused.driveC));
        const auto end = session.waitExit();
        ASSERT_TRUE(end.has_value() && end->exitStatus.has_value());
        EXPECT_EQ(*end->exitStatus, 1);
        EXPECT_EQ(session.output(), refused.line + "\r\n");
        EXPECT_TRUE(testing::fileBytes(disk.file()) == before);
    }
    testing::makeWritable(disk.file());
}

}  // namespace
}  // namespace tavro::e2e
