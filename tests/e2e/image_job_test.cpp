// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Into PICS, down to SUNSET, and Enter on it; `meanwhile` runs while the browser shows PICS.
void pickSunset(
    PtySession& session, const std::function<void()>& meanwhile = [] {}) {
    ASSERT_TRUE(session.waitFor([&] { return browsing(session, "C:\\", 8); }))
        << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitFor([&] { return browsing(session, "C:\\PICS\\", 11); }))
        << session.screenText();
    meanwhile();
    // ., .., CASTLE, OCEAN, SUNSET.
    for (int step = 0; step < 4; ++step) {
        session.pressKey(VTERM_KEY_DOWN);
    }
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(10, 5) == kHighlighted; }));
    EXPECT_EQ(session.textAt(10, 5, 6), "SUNSET");
    session.pressKey(VTERM_KEY_ENTER);
}

// SUNSET becomes WIN2.COM: the information page, the closing lines, status 0.
void chooseSunset(
    PtySession& session, const std::function<void()>& meanwhile = [] {}) {
    pickSunset(session, meanwhile);
    ASSERT_TRUE(session.waitForText(2, 35, kPageTitle)) << session.screenText();
    session.typeCharacter(' ');
    ASSERT_TRUE(session.waitFor([&] { return lineAt(session, 1) == kSuccess; }))
        << session.screenText();
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

// The program under strace, which writes what it traced into `log`.
LaunchOptions traced(const TemporaryFolder& folder, const FatDisk& disk,
                     const std::filesystem::path& log, const std::vector<std::string>& tracing) {
    LaunchOptions options = onImage(folder, disk.file().string());
    options.launcher = {"strace", "-f", "-qq", "-e", "signal=none", "-o", log.string()};
    options.launcher.insert(options.launcher.end(), tracing.begin(), tracing.end());
    // The leak checker stops under ptrace; the other sanitizers keep working.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] =
        std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    return options;
}

std::string sunsetStartFile() {
    return std::string(DemoDrive::kWinCnf) + std::string(DemoDrive::kVgaLogo) +
           DemoDrive::pictureBytes("SUNSET.RLE");
}

TEST(ImageJob, PictureInAnImageBecomesWin2ComInIt) {
    TemporaryFolder folder;
    const DemoDrive drive;
    const FatDisk disk = windowsImage(folder, drive);
    {
        PtySession session(onImage(folder, disk.file().string()));
        chooseSunset(session);
    }
    EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), sunsetStartFile());
    EXPECT_EQ(disk.read("WINDOWS/WIN.COM"), DemoDrive::kWinCom);
    EXPECT_TRUE(disk.read("FILES.DAT").has_value());
    const testing::ToolRun checked = disk.check(folder.path());
    EXPECT_EQ(checked.status, 0) << testing::toolVersion("fsck.fat") << ":\n" << checked.output;
}

// mtools writes to the image while the browser shows it (it takes no lock): the file it wrote
// stays whole, and the volume sound.
TEST(ImageJob, AFileThatAnotherProgramWroteMeanwhileStaysWhole) {
    TemporaryFolder folder;
    const DemoDrive drive;
    const FatDisk disk = windowsImage(folder, drive);
    std::string other(240 * 1024, '\0');
    for (std::size_t index = 0; index < other.size(); ++index) {
        other[index] = static_cast<char>(index * 7 % 251);
    }
    const std::filesystem::path source = folder.path() / "other.bin";
    testing::writeBytes(source, other);
    {
        PtySession session(onImage(folder, disk.file().string()));
        chooseSunset(session, [&] {
            testing::runToolOrFail(
                {"mcopy", "-i", disk.mtoolsImage(), source.string(), "::/OTHER.BIN"});
        });
    }
    EXPECT_EQ(disk.read("OTHER.BIN"), other);
    EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), sunsetStartFile());
    const testing::ToolRun checked = disk.check(folder.path());
    EXPECT_EQ(checked.status, 0) << testing::toolVersion("fsck.fat") << ":\n" << checked.output;
}

// Another image is renamed over the one TAVRO has open while the browser shows it: Enter
// writes nothing into the file no path names any more, and does not say it wrote WIN2.COM.
TEST(ImageJob, AnImageReplacedMeanwhileIsNotReportedAsWritten) {
    TemporaryFolder folder;
    const DemoDrive drive;
    const FatDisk disk = windowsImage(folder, drive);
    const std::filesystem::path replacement = folder.path() / "replacement.img";
    {
        PtySession session(onImage(folder, disk.file().string()));
        pickSunset(session, [&] {
            std::filesystem::copy_file(disk.file(), replacement);
            std::filesystem::rename(replacement, disk.file());
        });
        ASSERT_TRUE(session.waitFor([&] {
            return session.screenText().find(messages::kStartFileNotWritten) != std::string::npos;
        })) << session.screenText();
        EXPECT_EQ(session.screenText().find(kSuccess), std::string::npos);
        EXPECT_EQ(answerQuitPrompt(session), 1);
    }
    EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), std::nullopt);
    const testing::ToolRun checked = disk.check(folder.path());
    EXPECT_EQ(checked.status, 0) << testing::toolVersion("fsck.fat") << ":\n" << checked.output;
}

// The real flushes, counted by strace: every step of a write to an image that must reach the
// disk before the next is one fdatasync of the image. Five listings go to C:\FILES.DAT (the
// install check's of C:\, WINDOWS and SYSTEM, the browser's of C:\ and PICS). The first makes
// it: its data and FATs flushed, and no flush of its folder slot, since a listing need not
// survive a power cut. Each of the others replaces it: the slot switch is flushed too, before
// the old chain is freed. WIN2.COM replaces the old one with each of its three steps flushed.
TEST(ImageJob, EveryStepOfAWriteIsFlushed) {
    TemporaryFolder folder;
    const DemoDrive drive;
    const FatDisk disk = windowsImage(folder, drive);
    disk.put("WINDOWS/WIN2.COM", "old WIN2.COM", folder.path());
    const std::filesystem::path log = folder.path() / "flushes.log";
    {
        PtySession session(traced(folder, disk, log,
                                  {"-e", "trace=fsync,fdatasync,sync_file_range,syncfs,msync"}));
        chooseSunset(session);
    }
    EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"), sunsetStartFile());
    const std::string trace = testing::fileBytes(log);
    int flushes = 0;
    std::size_t start = 0;
    while (start < trace.size()) {
        const std::size_t end = std::min(trace.find('\n', start), trace.size());
        const std::string line = trace.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        EXPECT_NE(line.find(" fdatasync("), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(" = 0")) << line;
        ++flushes;
    }
    EXPECT_EQ(flushes, 1 + 4 * 2 + 3) << trace;
}

// The real flushes of WIN2.COM's replacement made to fail by strace, the last of the twelve
// first (see above): each closing screen says what the failure left.
TEST(ImageJob, AFailedFlushIsToldAsWhatItLeft) {
    TemporaryFolder folder;
    const DemoDrive drive;
    const std::string oldSpaceKept(messages::kStartFileOldSpaceKept);
    const std::string oldSpaceRemedy(messages::kStartFileOldSpaceRemedy);
    const struct {
        const char* name;
        int flush;
        int exitStatus;
        int row;
        std::vector<std::string> lines;  // from `row` on
        bool written;
    } cases[] = {
        {"FreeingTheOldChain", 12, 0, 8, {oldSpaceKept, oldSpaceRemedy}, true},
        // The old chain was not freed either, whichever file the disk holds.
        {"TheSlotSwitch",
         11,
         1,
         19,
         {std::string(messages::kStartFileMaybeNotOnDisk), oldSpaceKept, oldSpaceRemedy},
         true},
        {"DataAndFats", 10, 1, 19, {std::string(messages::kStartFileNotWritten)}, false},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.name);
        const FatDisk disk = windowsImage(folder, drive);
        disk.put("WINDOWS/WIN2.COM", "old WIN2.COM", folder.path());
        const std::filesystem::path log = folder.path() / "flushes.log";
        PtySession session(
            traced(folder, disk, log,
                   {"-e", "trace=fdatasync", "-e",
                    "inject=fdatasync:error=EIO:when=" + std::to_string(failure.flush)}));
        pickSunset(session);
        if (failure.exitStatus == 0) {
            ASSERT_TRUE(session.waitForText(2, 35, kPageTitle)) << session.screenText();
            session.typeCharacter(' ');
        }
        // Rows reach the terminal in order, the prompt's among them: wait for the last one.
        const int lastRow = failure.row + static_cast<int>(failure.lines.size()) - 1;
        ASSERT_TRUE(session.waitFor([&] {
            return lineAt(session, lastRow) == failure.lines.back();
        })) << session.screenText();
        for (std::size_t index = 0; index < failure.lines.size(); ++index) {
            EXPECT_EQ(lineAt(session, failure.row + static_cast<int>(index)), failure.lines[index])
                << session.screenText();
        }
        if (failure.exitStatus == 0) {
            EXPECT_EQ(lineAt(session, 1), kSuccess);
            EXPECT_EQ(session.colorsAt(8, 1), (CellColors{12, 0}));
        }
        EXPECT_EQ(answerQuitPrompt(session), failure.exitStatus);
        EXPECT_EQ(disk.read("WINDOWS/WIN2.COM"),
                  failure.written ? sunsetStartFile() : std::string("old WIN2.COM"));
    }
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
