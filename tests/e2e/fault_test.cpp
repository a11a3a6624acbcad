// Faults from outside the program: full disks, read-only and vanishing folders, hostile links
// and names, signals and resizes. Every case runs the real binary; the harness checks after each
// one that nothing but the listing file and WIN2.COM changed.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/drive_fixture.hpp"
#include "e2e/pty_harness.hpp"
#include "platform/messages.hpp"

namespace tavro::e2e {
namespace {

constexpr std::string_view kTitle = "TAVRO V1.2";
constexpr std::string_view kPressAnyKey = "<PRESS ANY KEY>";

LaunchOptions onDrive(const std::filesystem::path& driveC) {
    LaunchOptions options;
    options.workingDirectory = driveC;
    options.environment["TAVRO_DRIVE_C"] = driveC.string();
    return options;
}

bool screenShows(const PtySession& session, std::string_view text) {
    return session.screenText().find(text) != std::string::npos;
}

// The browser of the demo drive's root is up: title, path line and the first entry.
bool rootBrowserShown(const PtySession& session) {
    return session.textAt(1, 32, kTitle.size()) == kTitle &&
           session.textAt(3, 15, 10) == "PATH = C:\\" && session.textAt(6, 5, 9) == "PICS<DIR>";
}

// ---------------------------------------------------------------------------------------------
// The harness's own check: a change anywhere but the two files the program owns is a failure.

struct ChangeCase {
    const char* name;
    // Changes made by the case while the program shows the browser.
    std::function<void(const std::filesystem::path& drive, const std::filesystem::path& outside)>
        change;
    // Text that the one expected failure names; nullptr when no failure is expected.
    const char* reported;
    bool declaredByCase = false;
    bool endsThroughDestructor = false;
};

void PrintTo(const ChangeCase& changeCase, std::ostream* out) {
    *out << changeCase.name;
}

class DriveCheck : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(DriveCheck, ReportsEachChangeOutsideTheProgramsTwoFiles) {
    const ChangeCase& changeCase = GetParam();
    DemoDrive drive;
    TemporaryFolder outside;
    writeFile(outside.path() / "KEEP.TXT", "outside");
    ::testing::TestPartResultArray failures;
    bool browserWasShown = false;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        LaunchOptions options = onDrive(drive.root());
        options.watchedFolders.push_back(outside.path());
        if (changeCase.declaredByCase) {
            options.expectedChanges.push_back(drive.root() / "PICS");
        }
        PtySession session(options);
        browserWasShown = session.waitFor([&] { return rootBrowserShown(session); });
        changeCase.change(drive.root(), outside.path());
        if (!changeCase.endsThroughDestructor) {
            session.pressFunctionKey(3);
            session.waitForText(18, 30, kPressAnyKey);
            session.typeCharacter('x');
            session.waitExit();
        }
    }
    ASSERT_TRUE(browserWasShown);
    if (changeCase.reported == nullptr) {
        EXPECT_EQ(failures.size(), 0);
        for (int index = 0; index < failures.size(); ++index) {
            ADD_FAILURE() << failures.GetTestPartResult(index).message();
        }
        return;
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find(changeCase.reported), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DriveCheck,
    ::testing::Values(
        ChangeCase{"PictureRewritten",
                   [](const auto& drive, const auto&) { writeFile(drive / "PICS/OCEAN.RLE", "x"); },
                   "PICS/OCEAN.RLE: file"},
        ChangeCase{"FileAddedBelow",
                   [](const auto& drive, const auto&) { writeFile(drive / "PICS/NEW.RLE", "x"); },
                   "PICS/NEW.RLE: absent -> file", false, true},
        ChangeCase{
            "FolderRemoved",
            [](const auto& drive, const auto&) { std::filesystem::remove_all(drive / "PICS"); },
            "PICS: folder, mode"},
        ChangeCase{"ModeChanged",
                   [](const auto& drive, const auto&) {
                       std::filesystem::permissions(drive / "WINDOWS/WIN.COM",
                                                    std::filesystem::perms::owner_read);
                   },
                   "WINDOWS/WIN.COM"},
        ChangeCase{"OutsideFileChanged",
                   [](const auto&, const auto& outside) { writeFile(outside / "KEEP.TXT", "y"); },
                   "KEEP.TXT"},
        ChangeCase{"ListingFileElsewhere",
                   [](const auto& drive, const auto&) { writeFile(drive / "PICS/FILES.DAT", "x"); },
                   "PICS/FILES.DAT"},
        ChangeCase{"ProgramsOwnFilesInAnyCase",
                   [](const auto& drive, const auto&) {
                       writeFile(drive / "files.dat", "x");
                       writeFile(drive / "WINDOWS/win2.com", "x");
                   },
                   nullptr},
        ChangeCase{
            "DeclaredByTheCase",
            [](const auto& drive, const auto&) { std::filesystem::remove_all(drive / "PICS"); },
            nullptr, true, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------------------------------------
// Shared steps

void expectSameModes(const termios& before, const termios& after) {
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(0, std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc));
}

// Waits for the error report, answers it and checks the ending: exit status 1, the terminal as
// it was, and the message with its host detail on the shell's screen once the terminal is back.
void expectErrorReport(PtySession& session, std::string_view message, std::string_view detailPart) {
    ASSERT_TRUE(session.waitFor([&] { return screenShows(session, messages::kHitAnyKey); }))
        << session.screenText();
    EXPECT_TRUE(screenShows(session, message)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 1);
    // Full rows joined give the text as written, however it wrapped.
    const std::string shellText = session.rowText(1) + session.rowText(2) + session.rowText(3);
    EXPECT_EQ(shellText.rfind("tavro: " + std::string(message) + ": ", 0), 0u)
        << session.screenText();
    EXPECT_NE(shellText.find(detailPart), std::string::npos) << session.screenText();
    expectSameModes(session.initialModes(), session.terminalModes());
}

// Presses keys one at a time from the root browser of the demo drive: Enter on PICS, then
// Down twice to CASTLE.RLE, the first picture.
void openFirstPicture(PtySession& session) {
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); })) << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitForText(3, 15, "PATH = C:\\PICS\\")) << session.screenText();
    ASSERT_TRUE(session.waitForText(8, 5, "CASTLE")) << session.screenText();
    session.pressKey(VTERM_KEY_DOWN);
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] {
        return session.colorsAt(8, 5) == (CellColors{1, 7});
    })) << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
}

// Each folder below `root` (and `root` itself) and each file set to `folderMode` / `fileMode`.
void setModes(const std::filesystem::path& root, std::filesystem::perms folderMode,
              std::filesystem::perms fileMode) {
    std::filesystem::permissions(root, folderMode);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_symlink()) {
            continue;
        }
        std::filesystem::permissions(entry.path(), entry.is_directory() ? folderMode : fileMode);
    }
}

// ---------------------------------------------------------------------------------------------
// A full disk, through a file size limit in the child

TEST(DiskFull, ListingThatCannotBeWrittenEndsWithTheErrorReport) {
    DemoDrive drive;
    LaunchOptions options = onDrive(drive.root());
    // Far less than one listing of the root.
    options.fileSizeLimit = 64;
    PtySession session(options);
    expectErrorReport(session, messages::kFileNotFound, "File too large");
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "FILES.DAT"));
}

TEST(DiskFull, StartFileThatCannotBeWrittenLeavesTheOldOne) {
    DemoDrive drive;
    writeFile(drive.root() / "PICS/CASTLE.RLE", std::string(20000, 'p'));
    writeFile(drive.root() / "WINDOWS/WIN2.COM", "old start file");
    LaunchOptions options = onDrive(drive.root());
    // Room for every listing, not for the new WIN2.COM.
    options.fileSizeLimit = 8192;
    PtySession session(options);
    openFirstPicture(session);
    ASSERT_TRUE(session.waitFor([&] { return screenShows(session, kPressAnyKey); }))
        << session.screenText();
    EXPECT_TRUE(screenShows(session, messages::kInsufficientDiskSpace)) << session.screenText();
    EXPECT_TRUE(screenShows(session, "0 file(s) copied")) << session.screenText();
    EXPECT_TRUE(screenShows(session, messages::kStartFileNotWritten)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 1);
    EXPECT_EQ(readFile(drive.root() / "WINDOWS/WIN2.COM"), "old start file");
    expectSameModes(session.initialModes(), session.terminalModes());
}

// ---------------------------------------------------------------------------------------------
// Drive C's folder read-only, for a user who really cannot write there

TEST(ReadOnlyDrive, ListingCannotBeCreatedAndNothingChanges) {
    DemoDrive drive;
    LaunchOptions options = onDrive(drive.root());
    const auto folderMode = std::filesystem::perms(0555);
    const auto fileMode = std::filesystem::perms(0444);
    if (geteuid() == 0) {
        // Root writes anywhere; the program runs as a user who owns nothing here.
        if (!findInPath("setpriv")) {
            GTEST_SKIP() << "setpriv is missing, and root ignores a read-only folder";
        }
        options.launcher = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    setModes(drive.root(), folderMode, fileMode);
    if (geteuid() != 0 && access(drive.root().c_str(), W_OK) == 0) {
        setModes(drive.root(), std::filesystem::perms(0755), std::filesystem::perms(0644));
        GTEST_SKIP() << "this user can write to a read-only folder";
    }
    {
        PtySession session(options);
        expectErrorReport(session, messages::kFileNotFound, "Permission denied");
    }
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "FILES.DAT"));
    setModes(drive.root(), std::filesystem::perms(0755), std::filesystem::perms(0644));
}

// ---------------------------------------------------------------------------------------------
// A drive's folder missing at start

TEST(MissingDrive, DriveDThatIsNotThereKeepsTheCurrentDrive) {
    DemoDrive drive;
    TemporaryFolder elsewhere;
    LaunchOptions options = onDrive(drive.root());
    options.environment["TAVRO_DRIVE_D"] = (elsewhere.path() / "gone").string();
    PtySession session(options);
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); })) << session.screenText();
    session.pressFunctionKey(2);
    ASSERT_TRUE(session.waitForText(1, 1, "NEW DRIVE (A, B, C ...) ?")) << session.screenText();
    session.typeCharacter('D');
    // The failed change leaves drive C current: its root is listed again.
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); })) << session.screenText();
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "gone"));
}

TEST(MissingDrive, DriveCThatIsNotThereEndsWithTheErrorReport) {
    TemporaryFolder elsewhere;
    LaunchOptions options;
    options.workingDirectory = elsewhere.path();
    options.environment["TAVRO_DRIVE_C"] = (elsewhere.path() / "gone").string();
    PtySession session(options);
    expectErrorReport(session, messages::kFileNotFound, "/gone, is missing");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "gone"));
}

}  // namespace
}  // namespace tavro::e2e
