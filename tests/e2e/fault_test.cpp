// SPDX-License-Identifier: MIT
// Faults from outside the program: full disks, read-only and vanishing folders, hostile links
// and names. Every case runs the real binary; the harness checks after each one that nothing but
// the listing file and WIN2.COM changed.

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.hpp"
#include "e2e/demo_root.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using cases::screenShows;
using demo_root::kPressAnyKey;
using demo_root::onDrive;
using demo_root::rootBrowserShown;

// ---------------------------------------------------------------------------------------------
// Shared steps

// What standard error got once the program gave the terminal back: the shell's screen, where
// the program's own screen was before, starts with the line "tavro: MESSAGE: ..." that holds
// `detailPart`.
void expectReportOnStandardError(const PtySession& session, std::string_view message,
                                 std::string_view detailPart) {
    // Full rows joined give the text as written, however it wrapped.
    const std::string shellText = session.rowText(1) + session.rowText(2) + session.rowText(3);
    EXPECT_EQ(shellText.rfind("tavro: " + std::string(message) + ": ", 0), 0u)
        << session.screenText();
    EXPECT_NE(shellText.find(detailPart), std::string::npos) << session.screenText();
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
    expectReportOnStandardError(session, message, detailPart);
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

// Waits for the copy's report that the start file was not written (`copyMessage`, then none
// copied and the program's own line), answers it and checks the ending: exit status 1, the old
// WIN2.COM kept and the terminal as it was.
void expectStartFileRefused(PtySession& session, const std::filesystem::path& driveRoot,
                            std::string_view copyMessage) {
    ASSERT_TRUE(session.waitFor([&] { return screenShows(session, kPressAnyKey); }))
        << session.screenText();
    EXPECT_TRUE(screenShows(session, copyMessage)) << session.screenText();
    EXPECT_TRUE(screenShows(session, "0 file(s) copied")) << session.screenText();
    EXPECT_TRUE(screenShows(session, messages::kStartFileNotWritten)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 1);
    EXPECT_EQ(readFile(driveRoot / "WINDOWS/WIN2.COM"), "old start file");
    expectSameModes(session.initialModes(), session.terminalModes());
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

// The root's listing fits, a folder's longer one does not: the older listing left on disk is not
// read back as if it were the new one.
TEST(DiskFull, LaterListingThatCannotBeWrittenIsNotTakenFromTheOldOne) {
    DemoDrive drive;
    std::filesystem::create_directory(drive.root() / "PICS/MANY");
    for (int index = 0; index < 1000; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "M%04d.RLE", index);
        writeFile(drive.root() / "PICS/MANY" / name, "");
    }
    LaunchOptions options = onDrive(drive.root());
    options.fileSizeLimit = 8192;
    PtySession session(options);
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); })) << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitForText(8, 5, "MANY<DIR>")) << session.screenText();
    const std::string pictureListing = readFile(drive.root() / "FILES.DAT");
    session.pressKey(VTERM_KEY_DOWN);
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(8, 5) == (CellColors{1, 7}); }));
    session.pressKey(VTERM_KEY_ENTER);
    expectErrorReport(session, messages::kFileNotFound, "the last listing could not be written");
    EXPECT_EQ(readFile(drive.root() / "FILES.DAT"), pictureListing);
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
    expectStartFileRefused(session, drive.root(), messages::kInsufficientDiskSpace);
}

// ---------------------------------------------------------------------------------------------
// Drive C's folder read-only, for a user who really cannot write there

// Gives the fixture's folders back their usual modes, so that they can be removed.
class WritableAgain {
  public:
    explicit WritableAgain(std::filesystem::path root) : root_(std::move(root)) {}
    ~WritableAgain() {
        setModes(root_, std::filesystem::perms(0755), std::filesystem::perms(0644));
    }
    WritableAgain(const WritableAgain&) = delete;
    WritableAgain& operator=(const WritableAgain&) = delete;

  private:
    std::filesystem::path root_;
};

// Runs the program as a user whom the folder's mode keeps from `access` (W_OK: writing, R_OK:
// reading); false when there is none here.
bool runAsUnprivileged(LaunchOptions& options, const std::filesystem::path& folder,
                       int access = W_OK) {
    if (geteuid() == 0) {
        // Root may do anything; the program runs as a made-up user who owns nothing here.
        if (!findInPath("setpriv")) {
            return false;
        }
        options.launcher = {"setpriv", "--reuid=47111", "--regid=47111", "--clear-groups"};
        return true;
    }
    return ::access(folder.c_str(), access) != 0;
}

TEST(ReadOnlyDrive, ListingCannotBeCreatedAndNothingChanges) {
    DemoDrive drive;
    const WritableAgain restore(drive.root());
    setModes(drive.root(), std::filesystem::perms(0555), std::filesystem::perms(0444));
    LaunchOptions options = onDrive(drive.root());
    if (!runAsUnprivileged(options, drive.root())) {
        GTEST_SKIP() << "no user here is kept from writing to a read-only folder";
    }
    PtySession session(options);
    expectErrorReport(session, messages::kFileNotFound, "Permission denied");
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "FILES.DAT"));
}

// The listing can be written, but the Windows folder is read-only: the copy is refused and
// the old WIN2.COM stays.
TEST(ReadOnlyDrive, StartFileCannotBeCreatedInAReadOnlyWindowsFolder) {
    DemoDrive drive;
    writeFile(drive.root() / "WINDOWS/WIN2.COM", "old start file");
    const WritableAgain restore(drive.root());
    setModes(drive.root(), std::filesystem::perms(0555), std::filesystem::perms(0444));
    std::filesystem::permissions(drive.root(), std::filesystem::perms(0777));
    LaunchOptions options = onDrive(drive.root());
    if (!runAsUnprivileged(options, drive.root() / "WINDOWS")) {
        GTEST_SKIP() << "no user here is kept from writing to a read-only folder";
    }
    PtySession session(options);
    openFirstPicture(session);
    expectStartFileRefused(session, drive.root(), messages::kFileCreationError);
    expectReportOnStandardError(session, messages::kFileCreationError,
                                (drive.root() / "WINDOWS/WIN2.COM").string());
    expectReportOnStandardError(session, messages::kFileCreationError, "Permission denied");
}

// A drive folder that the user may not list (000, or 311: search and write only): the screens
// stay as they were, and standard error names the folder and the host's reason.
class UnreadableDrive : public ::testing::TestWithParam<int> {};

TEST_P(UnreadableDrive, ErrorReportNamesTheFolderAndTheHostsReason) {
    DemoDrive drive;
    const WritableAgain restore(drive.root());
    std::filesystem::permissions(drive.root(), std::filesystem::perms(GetParam()));
    LaunchOptions options = onDrive(drive.root());
    if (!runAsUnprivileged(options, drive.root(), R_OK)) {
        GTEST_SKIP() << "no user here is kept from reading a folder of mode " << std::oct
                     << GetParam();
    }
    PtySession session(options);
    ASSERT_TRUE(session.waitFor([&] { return screenShows(session, messages::kHitAnyKey); }))
        << session.screenText();
    EXPECT_EQ(session.rowText(1).rfind(messages::kInvalidDrive, 0), 0u) << session.screenText();
    expectErrorReport(session, messages::kFileNotFound,
                      std::filesystem::canonical(drive.root()).string() + ": Permission denied");
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "FILES.DAT"));
}

// F2 to such a drive D keeps drive C, as for a drive not there at all; the refusal that the next
// listing covers is said again on standard error at the end.
TEST(UnreadableDriveChange, IsRefusedAndReportedAtTheEnd) {
    DemoDrive drive;
    TemporaryFolder pictures;
    const WritableAgain restore(pictures.path());
    std::filesystem::permissions(pictures.path(), std::filesystem::perms::none);
    LaunchOptions options = onDrive(drive.root());
    options.environment["TAVRO_DRIVE_D"] = pictures.path().string();
    if (!runAsUnprivileged(options, pictures.path(), R_OK)) {
        GTEST_SKIP() << "no user here is kept from reading a folder of mode 000";
    }
    // The made-up user writes the listing into drive C.
    std::filesystem::permissions(drive.root(), std::filesystem::perms::all);
    PtySession session(options);
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); })) << session.screenText();
    session.pressFunctionKey(2);
    ASSERT_TRUE(session.waitForText(1, 1, "NEW DRIVE (A, B, C ...) ?")) << session.screenText();
    session.typeCharacter('D');
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); })) << session.screenText();
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
    expectReportOnStandardError(
        session, messages::kInvalidDrive,
        "D: " + std::filesystem::canonical(pictures.path()).string() + ": Permission denied");
}

INSTANTIATE_TEST_SUITE_P(Modes, UnreadableDrive, ::testing::Values(0000, 0311),
                         [](const auto& testInfo) {
                             return "Mode" + std::to_string(testInfo.param / 64) +
                                    std::to_string(testInfo.param / 8 % 8) +
                                    std::to_string(testInfo.param % 8);
                         });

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

// Host paths go to standard error with their control bytes written out: a folder named with an
// escape sequence cannot set the terminal's title through the report.
TEST(MissingDrive, ControlBytesInTheFolderNameAreEscapedInTheReport) {
    TemporaryFolder elsewhere;
    LaunchOptions options;
    options.workingDirectory = elsewhere.path();
    options.environment["TAVRO_DRIVE_C"] = (elsewhere.path() / "\x1b]2;OWNED\x07gone").string();
    PtySession session(options);
    expectErrorReport(session, messages::kFileNotFound, "/\\x1b]2;OWNED\\x07gone, is missing");
    EXPECT_EQ(session.title(), "");
}

// ---------------------------------------------------------------------------------------------
// The folder being browsed deleted behind the program's back

TEST(DeletedFolder, RescanFallsBackToTheNearestFolderLeft) {
    DemoDrive drive;
    std::filesystem::create_directories(drive.root() / "PICS/DEEP/DEEPER");
    LaunchOptions options = onDrive(drive.root());
    options.workingDirectory = drive.root() / "PICS/DEEP/DEEPER";
    options.expectedChanges.push_back(drive.root() / "PICS/DEEP");
    PtySession session(options);
    ASSERT_TRUE(session.waitForText(3, 15, "PATH = C:\\PICS\\DEEP\\DEEPER\\"))
        << session.screenText();
    ASSERT_TRUE(session.waitForText(6, 5, ".<DIR>"));
    std::filesystem::remove_all(drive.root() / "PICS/DEEP");
    // Enter on "." lists the current folder again; what is left of it is PICS.
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitForText(3, 15, "PATH = C:\\PICS\\ ")) << session.screenText();
    ASSERT_TRUE(session.waitForText(8, 5, "CASTLE")) << session.screenText();
    EXPECT_FALSE(screenShows(session, "DEEP"));
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
    expectSameModes(session.initialModes(), session.terminalModes());
}

// ---------------------------------------------------------------------------------------------
// The program's two files as links: each is replaced by a file of its own, and whatever the
// link pointed at stays as it was.

struct LinkedFileCase {
    const char* name;
    const char* linkPath;
    // Below the outside folder, or below the drive when it starts with '@'.
    const char* targetPath;
    bool buildsStartFile;
};

void PrintTo(const LinkedFileCase& linkCase, std::ostream* out) {
    *out << linkCase.name;
}

class LinkedFile : public ::testing::TestWithParam<LinkedFileCase> {};

TEST_P(LinkedFile, IsReplacedAndItsTargetStaysUntouched) {
    const LinkedFileCase& linkCase = GetParam();
    DemoDrive drive;
    TemporaryFolder outside;
    const std::string targetText = linkCase.targetPath;
    const std::filesystem::path target = targetText.front() == '@'
                                             ? drive.root() / targetText.substr(1)
                                             : outside.path() / targetText;
    if (!std::filesystem::exists(target)) {
        writeFile(target, "not the program's to change\r\n");
    }
    const std::string targetBefore = readFile(target);
    const std::filesystem::path link = drive.root() / linkCase.linkPath;
    std::filesystem::create_symlink(target, link);
    LaunchOptions options = onDrive(drive.root());
    options.watchedFolders.push_back(outside.path());
    PtySession session(options);
    if (linkCase.buildsStartFile) {
        openFirstPicture(session);
        // The information page, then the closing screen.
        ASSERT_TRUE(session.waitForText(23, 32, kPressAnyKey)) << session.screenText();
        session.typeCharacter('x');
        ASSERT_TRUE(session.waitForText(1, 1, "To RUN Windows use WIN2.COM"))
            << session.screenText();
    } else {
        ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); }))
            << session.screenText();
        session.pressFunctionKey(3);
    }
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_regular_file(link));
    EXPECT_EQ(readFile(target), targetBefore);
    if (linkCase.buildsStartFile) {
        EXPECT_EQ(readFile(link), std::string(DemoDrive::kWinCnf) +
                                      std::string(DemoDrive::kVgaLogo) +
                                      DemoDrive::pictureBytes("CASTLE.RLE"));
    } else {
        EXPECT_NE(readFile(link).find("Directory of C:\\"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedFile,
    ::testing::Values(LinkedFileCase{"ListingToOutside", "FILES.DAT", "listing.txt", false},
                      LinkedFileCase{"ListingToPicture", "FILES.DAT", "@PICS/OCEAN.RLE", false},
                      LinkedFileCase{"StartFileToOutside", "WINDOWS/WIN2.COM", "start.com", true},
                      LinkedFileCase{"StartFileToWinCom", "WINDOWS/WIN2.COM", "@WINDOWS/WIN.COM",
                                     true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------------------------------------
// Link loops and deep chains

TEST(LinkLoop, FolderLinkToItsParentIsEnteredLevelByLevelAndASelfLinkIsLeftOut) {
    DemoDrive drive;
    std::filesystem::create_directory_symlink("..", drive.root() / "PICS/UP");
    std::filesystem::create_symlink("SELF", drive.root() / "PICS/SELF");
    LaunchOptions options = onDrive(drive.root());
    options.workingDirectory = drive.root() / "PICS";
    PtySession session(options);
    std::string path = "C:\\PICS\\";
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(session.waitForText(3, 15, "PATH = " + path)) << session.screenText();
        // ".", "..", UP, then the pictures; the self-link cannot be resolved and is not listed.
        ASSERT_TRUE(session.waitForText(8, 5, "UP<DIR>")) << session.screenText();
        EXPECT_TRUE(session.waitForText(9, 5, "CASTLE")) << session.screenText();
        EXPECT_FALSE(screenShows(session, "SELF"));
        session.pressKey(VTERM_KEY_DOWN);
        session.pressKey(VTERM_KEY_DOWN);
        ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(8, 5) == (CellColors{1, 7}); }));
        session.pressKey(VTERM_KEY_ENTER);
        // Through the link to the root's contents, then into PICS again.
        path += "UP\\";
        ASSERT_TRUE(session.waitForText(3, 15, "PATH = " + path)) << session.screenText();
        ASSERT_TRUE(session.waitForText(6, 5, ".<DIR>")) << session.screenText();
        ASSERT_TRUE(session.waitForText(8, 5, "PICS<DIR>")) << session.screenText();
        session.pressKey(VTERM_KEY_DOWN);
        session.pressKey(VTERM_KEY_DOWN);
        ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(8, 5) == (CellColors{1, 7}); }));
        session.pressKey(VTERM_KEY_ENTER);
        path += "PICS\\";
    }
    // Keys typed during a scan are not kept, so F3 waits for the last listing.
    ASSERT_TRUE(session.waitForText(3, 15, "PATH = " + path)) << session.screenText();
    ASSERT_TRUE(session.waitForText(8, 5, "UP<DIR>")) << session.screenText();
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
}

// D001\D002\...\D100 below the drive's root, with a picture at the bottom; gives the folders'
// host paths by depth (index 0 is the root).
std::vector<std::filesystem::path> nestedChain(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> folders{root};
    for (int depth = 1; depth <= 100; ++depth) {
        char name[16];
        std::snprintf(name, sizeof name, "D%03d", depth);
        folders.push_back(folders.back() / name);
    }
    std::filesystem::create_directories(folders.back());
    writeFile(folders.back() / "DEEP.RLE", "deep picture");
    return folders;
}

// C:\D001\...\Dnnn\ for a depth.
std::string chainPath(int depth) {
    std::string path = "C:\\";
    for (int level = 1; level <= depth; ++level) {
        char name[16];
        std::snprintf(name, sizeof name, "D%03d\\", level);
        path += name;
    }
    return path;
}

TEST(NestedChain, FoldersAreEnteredOneLevelAtATime) {
    DemoDrive drive;
    nestedChain(drive.root());
    PtySession session(onDrive(drive.root()));
    ASSERT_TRUE(session.waitForText(6, 5, "D001<DIR>")) << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    for (int depth = 1; depth <= 3; ++depth) {
        ASSERT_TRUE(session.waitForText(3, 15, "PATH = " + chainPath(depth)))
            << session.screenText();
        char next[16];
        std::snprintf(next, sizeof next, "D%03d<DIR>", depth + 1);
        ASSERT_TRUE(session.waitForText(8, 5, next)) << session.screenText();
        session.pressKey(VTERM_KEY_DOWN);
        session.pressKey(VTERM_KEY_DOWN);
        ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(8, 5) == (CellColors{1, 7}); }));
        session.pressKey(VTERM_KEY_ENTER);
    }
    ASSERT_TRUE(session.waitForText(3, 15, "PATH = " + chainPath(4))) << session.screenText();
}

struct DeepStartCase {
    int depth;
    // Where the path starts on the screen: row 3 column 22 after the short prefix, row 3 column
    // 26 after the long one, or row 4 column 1 when it does not fit there.
    int pathRow;
    int pathColumn;
    // Whether the copy command is short enough to run.
    bool builds;
};

void PrintTo(const DeepStartCase& deepCase, std::ostream* out) {
    *out << "depth " << deepCase.depth;
}

class DeepStart : public ::testing::TestWithParam<DeepStartCase> {};

// Entering folders never makes a long command line ("cd " and one name); building the start
// file does, once the picture's path and name pass 36 characters.
TEST_P(DeepStart, PathLineTakesItsLongFormAndALongCopyLineIsRefused) {
    const DeepStartCase& deepCase = GetParam();
    DemoDrive drive;
    const std::vector<std::filesystem::path> folders = nestedChain(drive.root());
    const std::filesystem::path start = folders[static_cast<std::size_t>(deepCase.depth)];
    writeFile(start / "DEEP.RLE", "deep picture");
    LaunchOptions options = onDrive(drive.root());
    options.workingDirectory = start;
    PtySession session(options);

    const std::string path = chainPath(deepCase.depth);
    // ".", "..", the next folder down unless at the bottom, then the picture.
    const int pictureRow = deepCase.depth == 100 ? 8 : 9;
    ASSERT_TRUE(session.waitFor([&] {
        // The preview panel's last corner comes last in the frame.
        return session.textAt(pictureRow, 5, 4) == "DEEP" && session.textAt(10, 69, 1) == "╝";
    })) << session.screenText();
    if (deepCase.pathRow == 3 && deepCase.pathColumn == 22) {
        EXPECT_EQ(session.textAt(3, 15, 7 + path.size()), "PATH = " + path);
    } else {
        EXPECT_EQ(session.textAt(3, 15, 11), " PATH = ...");
        // Never shortened: the path runs on over as many rows as it needs, under what is drawn
        // after it, and its last piece stands at column 1 of its last row.
        const std::size_t firstPiece = 81 - static_cast<std::size_t>(deepCase.pathColumn);
        const std::string shown = path.substr(0, firstPiece);
        EXPECT_EQ(session.textAt(deepCase.pathRow, deepCase.pathColumn, shown.size()), shown);
        if (path.size() > 80) {
            const std::size_t lastPiece = (path.size() - 1) / 80 * 80;
            const std::string tail = path.substr(lastPiece) + " ";
            EXPECT_EQ(session.textAt(4 + static_cast<int>(lastPiece / 80), 1, tail.size()), tail);
        }
    }

    for (int row = 7; row <= pictureRow; ++row) {
        session.pressKey(VTERM_KEY_DOWN);
    }
    ASSERT_TRUE(session.waitFor([&] {
        return session.colorsAt(pictureRow, 5) == (CellColors{1, 7});
    }));
    session.pressKey(VTERM_KEY_ENTER);
    if (deepCase.builds) {
        ASSERT_TRUE(session.waitForText(23, 32, kPressAnyKey)) << session.screenText();
        session.typeCharacter('x');
        ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
        session.typeCharacter('x');
        const auto end = session.waitExit();
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->exitStatus, 0);
        EXPECT_EQ(
            readFile(drive.root() / "WINDOWS/WIN2.COM"),
            std::string(DemoDrive::kWinCnf) + std::string(DemoDrive::kVgaLogo) + "deep picture");
        return;
    }
    const std::size_t lineLength = 88 + path.size() + std::string_view("DEEP.RLE").size();
    expectErrorReport(session, messages::kIllegalFunctionCall,
                      "command line of " + std::to_string(lineLength) + " characters");
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "WINDOWS/WIN2.COM"));
}

// Depth 5 gives a path of 28 characters and a copy line of exactly 124.
INSTANTIATE_TEST_SUITE_P(Depths, DeepStart,
                         ::testing::Values(DeepStartCase{5, 3, 22, true},
                                           DeepStartCase{6, 3, 22, false},
                                           DeepStartCase{9, 3, 26, false},
                                           DeepStartCase{11, 4, 1, false},
                                           DeepStartCase{100, 4, 1, false}));

// ---------------------------------------------------------------------------------------------
// Crowded folders and hostile names

// Creates `count` empty files quickly; names from `nameOf`.
void createEmptyFiles(const std::filesystem::path& folder, int count,
                      const std::function<std::string(int)>& nameOf) {
    std::filesystem::create_directories(folder);
    for (int index = 0; index < count; ++index) {
        const std::string path = (folder / nameOf(index)).string();
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(descriptor, 0) << path;
        ::close(descriptor);
    }
}

// One drive with a folder of 100,000 files for the whole suite: making it takes seconds.
class CrowdedFolder : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        drive_ = std::make_unique<DemoDrive>();
        createEmptyFiles(drive_->root() / "ZBIG", 100000, [](int index) {
            char name[16];
            std::snprintf(name, sizeof name, "P%06d.RLE", index);
            return std::string(name);
        });
    }
    static void TearDownTestSuite() { drive_.reset(); }

    // From the root browser, Enter on ZBIG, the third entry.
    static void enterCrowdedFolder(PtySession& session) {
        ASSERT_TRUE(session.waitForText(8, 5, "ZBIG<DIR>")) << session.screenText();
        session.pressKey(VTERM_KEY_DOWN);
        session.pressKey(VTERM_KEY_DOWN);
        ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(8, 5) == (CellColors{1, 7}); }));
        session.pressKey(VTERM_KEY_ENTER);
    }

    static inline std::unique_ptr<DemoDrive> drive_;
};

TEST_F(CrowdedFolder, HundredThousandEntriesShowTheFirstFortyFive) {
    PtySession session(onDrive(drive_->root()));
    const auto entered = std::chrono::steady_clock::now();
    enterCrowdedFolder(session);
    // Three full columns: ".", "..", then pictures in name order down to the 43rd. About 1.5 s
    // in a debug build and 4.5 s with the sanitizers here; the bound leaves room for a loaded
    // machine running the tests in parallel.
    ASSERT_TRUE(session.waitFor(
        [&] {
            return session.textAt(3, 15, 15) == "PATH = C:\\ZBIG\\" &&
                   session.textAt(20, 35, 7) == "P000042" && session.textAt(21, 2, 1) == "╚";
        },
        20s))
        << session.screenText();
    RecordProperty("enter_milliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - entered)
                                        .count()));
    EXPECT_EQ(session.textAt(6, 5, 6), ".<DIR>");
    EXPECT_EQ(session.textAt(8, 5, 7), "P000000");
    EXPECT_EQ(session.textAt(6, 20, 7), "P000013");
}

// A signal while the long listing is being written ends the program only once the listing is
// whole: no half-written file and no temporary file are left (the harness checks the drive).
TEST_F(CrowdedFolder, SignalWhileTheListingIsWrittenLeavesNoTemporaryFile) {
    PtySession session(onDrive(drive_->root()));
    enterCrowdedFolder(session);
    const auto temporaryFileExists = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(drive_->root())) {
            if (entry.path().filename().string().rfind(".tavro-", 0) == 0) {
                return true;
            }
        }
        return false;
    };
    // The listing is written into a temporary file first; the signal comes while it exists.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!temporaryFileExists() && std::chrono::steady_clock::now() < deadline) {
        session.drainOutput();
        usleep(1000);
    }
    ASSERT_TRUE(temporaryFileExists());
    session.sendSignal(SIGTERM);
    const auto end = session.waitExit(20s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->signal, SIGTERM);
    expectSameModes(session.initialModes(), session.terminalModes());
    EXPECT_FALSE(temporaryFileExists());
    const std::string listing = readFile(drive_->root() / "FILES.DAT");
    EXPECT_NE(listing.find(" Directory of C:\\ZBIG\r\n"), std::string::npos);
    EXPECT_NE(listing.find("   100002 file(s)"), std::string::npos);
}

TEST(HostileNames, EveryByteInANameIsListedAndBrowsedSafely) {
    DemoDrive drive;
    const std::filesystem::path names = drive.root() / "NAMES";
    std::filesystem::create_directory(names);
    for (int byte = 1; byte <= 255; ++byte) {
        if (byte == '/') {
            continue;
        }
        const std::string alone(1, static_cast<char>(byte));
        // "." names the folder itself; each other byte alone is a folder or a file by turns.
        if (byte != '.') {
            if (byte % 2 == 1) {
                std::filesystem::create_directory(names / alone);
            } else {
                writeFile(names / alone, alone);
            }
        }
        writeFile(names / (alone + ".RLE"), alone);
        writeFile(names / ("A" + alone + "B" + alone + alone + "C.rle"), alone);
    }
    PtySession session(onDrive(drive.root()));
    ASSERT_TRUE(session.waitForText(6, 5, "NAMES<DIR>")) << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    // 45 entries fill the three columns, and the frame closes under the fifteenth row.
    ASSERT_TRUE(session.waitFor([&] {
        return session.textAt(3, 15, 16) == "PATH = C:\\NAMES\\" && session.textAt(21, 2, 1) == "╚";
    })) << session.screenText();

    // Only printable bytes reach the listing; every name is there but "..RLE", which starts with
    // '.' and so is hidden like any such host name: 253 + 254 + 254 - 1 entries, "." and "..".
    const std::string listing = readFile(drive.root() / "FILES.DAT");
    for (unsigned char byte : listing) {
        if (byte != '\r' && byte != '\n') {
            ASSERT_TRUE(byte >= 32 && byte <= 126) << "byte " << int(byte) << " in the listing";
        }
    }
    EXPECT_NE(listing.find("      762 file(s)"), std::string::npos) << listing;
    // A control byte alone cannot be a DOS name: it shows as an alias.
    EXPECT_TRUE(screenShows(session, "_~1<DIR>")) << session.screenText();
    EXPECT_EQ(session.textAt(8, 5, 6), "!<DIR>");

    // Into the aliased folder at the third column's twelfth row (entry 42).
    const std::string aliased = session.textAt(17, 35, 12);
    ASSERT_EQ(aliased.rfind("_~", 0), 0u) << session.screenText();
    const std::string alias = aliased.substr(0, aliased.find('<'));
    session.pressKey(VTERM_KEY_RIGHT);
    session.pressKey(VTERM_KEY_RIGHT);
    for (int step = 0; step < 11; ++step) {
        session.pressKey(VTERM_KEY_DOWN);
    }
    ASSERT_TRUE(session.waitFor([&] {
        return session.colorsAt(17, 35) == (CellColors{1, 7});
    })) << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    const std::string path = "PATH = C:\\NAMES\\" + alias + "\\";
    ASSERT_TRUE(session.waitFor([&] {
        return session.textAt(3, 15, path.size() + 1) == path + " " &&
               session.textAt(7, 5, 7) == "..<DIR>" && session.textAt(8, 2, 1) == "╚";
    })) << session.screenText();
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
}

}  // namespace
}  // namespace tavro::e2e
