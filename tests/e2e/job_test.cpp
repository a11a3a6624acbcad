// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "core/text.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/plain_run.hpp"
#include "e2e/pty_harness.hpp"
#include "picture/bitmap.hpp"
#include "picture/startup_picture.hpp"
#include "support/imagemagick.hpp"

namespace tavro::e2e {
namespace {

using namespace cases;

namespace fs = std::filesystem;

// Runs the program in a pseudo-terminal, with host folders standing in for its DOS drives, and
// checks both what the screen shows and which files a run leaves behind. A test fills the folders,
// takes a digest of them where it needs one, starts a session, waits for a known screen before it
// sends keys that depend on it, and compares the files at the end. The success path runs through
// enterPicsFromTheRoot and finishTheJob; two parameterized suites cover missing Windows pieces and
// refused builds. The helpers assert internally, which leaves just the helper, so their callers
// wrap them in ASSERT_NO_FATAL_FAILURE to stop the test as well.
constexpr std::string_view kPageTitle = "TAVRO V1.0";
constexpr std::string_view kSuccess = "To RUN Windows use WIN2.COM";
constexpr std::string_view kWindowsDrivePrompt = "ENTER DRIVE WHERE WINDOWS 3.1 IS LOCATED ?";
constexpr std::string_view kNewDrivePrompt = "NEW DRIVE (A, B, C ...) ?";

// The browser showing `path` with entry 1 selected and the list frame complete.
bool browsing(const PtySession& session, std::string_view path, int bottomBorderRow) {
    // Entries start on row 6, so the bottom border of a first column that is not full stands on
    // row 6 plus the number of entries: 8 for two, 11 for five. A full column of 15 puts it on row
    // 21. Rows arrive one after another, so path, both corners and the highlight are all required
    // before a key is sent.
    return lineAt(session, 3) == std::string(14, ' ') + "PATH = " + std::string(path) &&
           session.textAt(bottomBorderRow, 2, 1) == "╚" && session.textAt(10, 69, 1) == "╝" &&
           session.colorsAt(6, 5) == kHighlighted;
}

// The demo drive's root browser, then Enter on PICS, its first entry.
void enterPicsFromTheRoot(PtySession& session) {
    // Two entries, PICS and WINDOWS, put the border on row 6 + 2 = 8.
    ASSERT_TRUE(session.waitFor([&] { return browsing(session, "C:\\", 8); }))
        << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    // Five entries now: ., .. and three pictures, hence row 6 + 5 = 11.
    ASSERT_TRUE(session.waitFor([&] { return browsing(session, "C:\\PICS\\", 11); }))
        << session.screenText();
}

// Asks for the title near the top and the prompt near the bottom, so a page that is still being
// drawn does not count and the next key cannot come too early.
bool informationPageShown(const PtySession& session) {
    return session.textAt(2, 35, kPageTitle.size()) == kPageTitle &&
           session.textAt(23, 32, kPressAnyKey.size()) == kPressAnyKey;
}

// Enter on the selected picture, then the page, then the closing lines, each with a key.
void finishTheJob(PtySession& session) {
    // Output already waiting is taken in first, so that the offset below separates what came
    // before Enter from what Enter caused.
    session.drainOutput();
    const std::size_t beforeEnter = session.bytesReceived();
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitFor([&] { return informationPageShown(session); }))
        << session.screenText();
    // The title stood on the screen while the copy ran, before the page covered it.
    const std::size_t title = session.output().find("Creating File ....", beforeEnter);
    // The raw output is searched, not the screen: by now the page has replaced the title there.
    // Starting at beforeEnter keeps earlier output from matching.
    ASSERT_NE(title, std::string::npos) << "the terminal never got the title of the copy";
    EXPECT_LT(title, session.output().find(kPageTitle, beforeEnter));
    session.typeCharacter(' ');
    // Each row ends in a newline: rows 1 to 3 hold text, the 14 newlines are the empty rows 4 to
    // 17, the prompt stands on row 18 from column 30 (after 29 blanks), and the last 7 newlines
    // are rows 19 to 25. A changed layout must still add up to 25 newlines.
    const std::string closingScreen = std::string(kSuccess) + "\n" + "           NOT\n" +
                                      "          WIN.COM\n" + std::string(14, '\n') +
                                      std::string(29, ' ') + std::string(kPressAnyKey) + "\n" +
                                      std::string(7, '\n');
    // The whole screen, since the page's own prompt on row 23 must be gone too.
    ASSERT_TRUE(session.waitFor([&] { return linesAt(session, 1, 25) == closingScreen; }))
        << session.screenText();
    // The spans follow from the text above: 27 characters in the first line, WIN.COM in columns 11
    // to 17 after ten blanks, and the 15 characters of the prompt in columns 30 to 44.
    EXPECT_TRUE(spanHasColors(session, 1, 1, 27, kPictureLook));
    EXPECT_TRUE(spanHasColors(session, 3, 11, 17, kPictureLook));
    EXPECT_TRUE(spanHasColors(session, 18, 30, 44, kPictureLook));
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

// `after` holds what `before` held, plus the listing file and the files in `written`.
void expectOnlyWritten(std::map<std::string, std::uint64_t> before,
                       std::map<std::string, std::uint64_t> after,
                       const std::vector<std::string>& written) {
    // The listing file is left out of both maps, whether or not it was there before; erasing a
    // missing key does nothing. The maps are copies, so the caller's digests stay as they were.
    before.erase("FILES.DAT");
    after.erase("FILES.DAT");
    for (const std::string& file : written) {
        // Proves presence alone; callers compare the contents themselves. The name is taken out of
        // `after` but not out of `before`, so a file named in `written` must be new: one that
        // existed before would make the final comparison fail.
        EXPECT_TRUE(after.contains(file)) << file << " was not written";
        after.erase(file);
    }
    // What remains must match exactly, which catches a changed, a removed and an unexpected new
    // file alike. With an empty `written` it means that nothing but the listing may differ.
    EXPECT_EQ(after, before);
}

TEST(Job, PictureInPicsBecomesWin2Com) {
    DemoDrive drive;
    // Taken before the session starts, since the program writes to this folder as it runs.
    const auto before = folderDigest(drive.root());
    PtySession session(onDrives({{'C', drive.root()}}));
    ASSERT_NO_FATAL_FAILURE(enterPicsFromTheRoot(session));
    // ., .., CASTLE, OCEAN, SUNSET: typed ahead, the four Downs are all taken.
    for (int step = 0; step < 4; ++step) {
        session.pressKey(VTERM_KEY_DOWN);
    }
    // Four steps down from row 6 end on row 10, the fifth entry. Enter must wait for this
    // highlight, because it acts on the selected entry.
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(10, 5) == kHighlighted; }));
    ASSERT_NO_FATAL_FAILURE(finishTheJob(session));

    // The start file is the plain concatenation of WIN.CNF, VGALOGO.LGO and the picture, in that
    // order.
    EXPECT_EQ(readFile(drive.root() / "WINDOWS" / "WIN2.COM"),
              std::string(DemoDrive::kWinCnf) + std::string(DemoDrive::kVgaLogo) +
                  readFile(drive.root() / "PICS" / "SUNSET.RLE"));
    EXPECT_EQ(readFile(drive.root() / "WINDOWS" / "WIN.COM"), DemoDrive::kWinCom);
    // Checked separately because expectOnlyWritten ignores this file.
    EXPECT_TRUE(fs::exists(drive.root() / "FILES.DAT"));
    expectOnlyWritten(before, folderDigest(drive.root()), {"WINDOWS/WIN2.COM"});
}

// ., .., then P001 to P120: entry 100, the tenth of the third page, is P098.
TEST(Job, PictureOnTheThirdPageBecomesWin2Com) {
    DemoDrive drive;
    for (int number = 1; number <= 120; ++number) {
        char name[16];
        // Padding to three digits makes alphabetical and numerical order agree, so P098 has a
        // predictable place in the list.
        std::snprintf(name, sizeof name, "P%03d.RLE", number);
        writeFile(drive.root() / "MANY" / name, DemoDrive::pictureBytes(name));
    }
    const auto before = folderDigest(drive.root());
    // The second argument is the folder the program starts in, so the browser opens in MANY
    // without any keys.
    PtySession session(onDrives({{'C', drive.root()}}, drive.root() / "MANY"));
    const auto onPage = [&](std::string_view pageText) {
        // The page text is right-aligned to end in column 52: " PAGE 1 OF 3 " has 13 characters
        // and so starts in column 53 - 13 = 40. The border is on row 21 on page 3 too, since its
        // 32 entries still fill the first column.
        return browsing(session, "C:\\MANY\\", 21) &&
               session.textAt(21, 53 - pageText.size(), pageText.size()) == pageText;
    };
    ASSERT_TRUE(session.waitFor([&] { return onPage(" PAGE 1 OF 3 "); })) << session.screenText();
    EXPECT_TRUE(spanHasColors(session, 2, 50, 57, {1, 6})) << "NEXT PG. is active";
    EXPECT_TRUE(spanHasColors(session, 21, 2, 55, {13, 0}));

    // Both keys are sent without waiting for page 2, so the second one must not be lost while that
    // page is drawn.
    session.pressKey(VTERM_KEY_PAGEDOWN);
    session.pressKey(VTERM_KEY_PAGEDOWN);
    ASSERT_TRUE(session.waitFor([&] { return onPage(" PAGE 3 OF 3 "); })) << session.screenText();
    // The 122 entries, . and .. included, fill pages of 45, so page 3 starts with entry 91. Two of
    // the entries before it are not pictures, which makes it P089.
    EXPECT_EQ(session.textAt(6, 5, 5), "P089 ");
    for (int step = 0; step < 9; ++step) {
        session.pressKey(VTERM_KEY_DOWN);
    }
    // Nine steps from entry 91 reach entry 100, on row 6 + 9 = 15.
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(15, 5) == kHighlighted; }));
    EXPECT_EQ(session.textAt(15, 5, 5), "P098 ");
    ASSERT_NO_FATAL_FAILURE(finishTheJob(session));

    EXPECT_EQ(readFile(drive.root() / "WINDOWS" / "WIN2.COM"),
              std::string(DemoDrive::kWinCnf) + std::string(DemoDrive::kVgaLogo) +
                  DemoDrive::pictureBytes("P098.RLE"));
    expectOnlyWritten(before, folderDigest(drive.root()), {"WINDOWS/WIN2.COM"});
}

// tavro-logo of this build with `arguments` and no terminal.
PlainRun runLogoProgram(const std::vector<std::string>& arguments) {
    const std::string program = TAVRO_LOGO_BINARY;
    int outPipe[2];
    int errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    // The pointers refer to the strings in `program` and `arguments`, which both live until the
    // exec. execv takes pointers to non-const char, hence the casts, and needs the null pointer at
    // the end of the list.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Standard input is the null device, so the program reads end of file at once instead of
        // taking input from whoever runs the tests.
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed; 127 is the shell's status for a command it cannot find.
        // _exit rather than exit keeps the forked copy of the test process from running its exit
        // handlers and flushing buffered output a second time.
        _exit(127);
    }
    // The parent gives up its write ends: a reader sees end of file only when no process holds one
    // open, so keeping them would leave the reading side waiting after the child is gone.
    close(outPipe[1]);
    close(errPipe[1]);
    return collectRun(child, outPipe[0], errPipe[0]);
}

// A photograph becomes a picture with tavro-logo, sized for the drive's Windows folder; the
// browser lists it and Enter builds WIN2.COM from it.
TEST(Job, PictureMadeFromAPhotographBecomesWin2Com) {
    const fs::path photo = fs::path(TAVRO_SAMPLES_DIR) / "astronaut.png";
    if (!fs::exists(photo)) {
        GTEST_SKIP() << "no sample photographs (tests/logo/fetch-samples.sh could not get them)";
    }
    DemoDrive drive;
    fs::create_directories(drive.root() / "LOGO");
    const fs::path picture = drive.root() / "LOGO" / "PHOTO.RLE";
    // The picture is written straight into the folder that the browser opens later, and --windows
    // names the folder whose pieces limit its size.
    const PlainRun made = runLogoProgram(
        {"--windows", (drive.root() / "WINDOWS").string(), photo.string(), picture.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // The report is on standard error; standard output is kept for a picture written there.
    EXPECT_EQ(made.out, "");
    EXPECT_TRUE(made.err.starts_with("Wrote " + picture.string())) << made.err;
    // The budget is what the Windows folder leaves beside its two pieces, not the default.
    const std::uint64_t budget =
        dos_names::kLargestStartFile - DemoDrive::kWinCnf.size() - DemoDrive::kVgaLogo.size();
    // Together with "Wrote", this pins the limit the program worked out: the largest start file
    // less the sizes of the two pieces, printed with thousands separators.
    EXPECT_NE(made.err.find(" of " + withThousands(budget) + " bytes"), std::string::npos)
        << made.err;
    // ImageMagick reads the picture as our decoder does.
    const std::string pictureBytes = readFile(picture);
    // The span only points into pictureBytes, so that string has to stay alive and unchanged while
    // it is decoded.
    const DecodedBitmap ours = decodeBitmap(
        std::span(reinterpret_cast<const std::uint8_t*>(pictureBytes.data()), pictureBytes.size()));
    // Must stop the test on failure, since the result is dereferenced next.
    ASSERT_TRUE(ours) << ours.failure();
    EXPECT_EQ(testing::imageMagickPixels(picture), testing::rgbPixels(*ours))
        << testing::imageMagickVersion();

    // Taken after tavro-logo has run, so that PHOTO.RLE counts as part of the drive and not as
    // something the session wrote.
    const auto before = folderDigest(drive.root());
    PtySession session(onDrives({{'C', drive.root()}}, drive.root() / "LOGO"));
    // ., .., PHOTO.
    ASSERT_TRUE(session.waitFor([&] { return browsing(session, "C:\\LOGO\\", 9); }))
        << session.screenText();
    EXPECT_EQ(session.textAt(8, 5, 6), "PHOTO ");
    // PHOTO is the third entry, on row 6 + 2 = 8. It shows its own colours here because the
    // highlight is still on the first entry.
    EXPECT_TRUE(spanHasColors(session, 8, 5, 9, kPictureLook));
    session.pressKey(VTERM_KEY_DOWN);
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(8, 5) == kHighlighted; }));
    ASSERT_NO_FATAL_FAILURE(finishTheJob(session));

    const std::string startFile = readFile(drive.root() / "WINDOWS" / "WIN2.COM");
    EXPECT_EQ(startFile, std::string(DemoDrive::kWinCnf) + std::string(DemoDrive::kVgaLogo) +
                             readFile(picture));
    // The picture was made to fit beside the two pieces, so the finished file must keep within the
    // limit too.
    EXPECT_LE(startFile.size(), dos_names::kLargestStartFile);
    expectOnlyWritten(before, folderDigest(drive.root()), {"WINDOWS/WIN2.COM"});
}

// Waits for the program to refuse a key at a prompt that looks the same afterwards: with the
// bell.
void pressAndWaitForBell(PtySession& session, const std::function<void()>& press) {
    // As in finishTheJob, pending output is taken in before the offset is noted, so a bell rung
    // for an earlier key cannot pass for this one.
    session.drainOutput();
    const std::size_t before = session.bytesReceived();
    press();
    EXPECT_TRUE(session.waitFor([&] {
        return session.output().find('\a', before) != std::string::npos;
    })) << "no bell for a refused key";
}

TEST(Job, WindowsFoundOnDriveDAfterRefusedKeys) {
    // Drive C has no Windows folder, which is what brings up the drive prompt. Drive D gets
    // contents of its own, so the result shows which drive the pieces came from.
    TemporaryFolder driveC;
    writeFile(driveC.path() / "SKY.RLE", DemoDrive::pictureBytes("SKY.RLE"));
    writeFile(driveC.path() / "NOTES.TXT", "not a picture");
    TemporaryFolder driveD;
    writeFile(driveD.path() / "WINDOWS" / "WIN.COM", "D's WIN.COM");
    writeFile(driveD.path() / "WINDOWS" / "SYSTEM" / "WIN.CNF", "D's CNF|");
    writeFile(driveD.path() / "WINDOWS" / "SYSTEM" / "VGALOGO.LGO", "D's LGO|");
    const auto beforeC = folderDigest(driveC.path());
    const auto beforeD = folderDigest(driveD.path());

    PtySession session(onDrives({{'C', driveC.path()}, {'D', driveD.path()}}));
    ASSERT_TRUE(session.waitFor([&] { return lineAt(session, 1) == kWindowsDrivePrompt; }))
        << session.screenText();
    EXPECT_TRUE(spanHasColors(session, 1, 1, 42, kStartupColors));
    // A digit, F1, a Latin-1 "é" from a terminal that does not send UTF-8 and a drive letter
    // with no folder behind it: each brings the prompt back.
    pressAndWaitForBell(session, [&] { session.typeCharacter('7'); });
    pressAndWaitForBell(session, [&] { session.pressFunctionKey(1); });
    // In UTF-8 the byte 0xE9 opens a three-byte sequence. Here nothing follows it, and it must be
    // refused all the same.
    pressAndWaitForBell(session, [&] { session.sendBytes("\xe9"); });
    pressAndWaitForBell(session, [&] { session.typeCharacter('q'); });
    // The prompt's own newline and 24 empty rows: none of the refused keys may have left a trace
    // on the screen.
    const std::string promptAlone = std::string(kWindowsDrivePrompt) + std::string(25, '\n');
    ASSERT_TRUE(session.waitFor([&] { return linesAt(session, 1, 25) == promptAlone; }))
        << session.screenText();

    // After four refusals the same prompt must still take a valid letter. NOTES.TXT is not listed,
    // so one entry puts the border on row 7.
    session.typeCharacter('D');
    // The browser lists drive C, where the program started: SKY is its one entry.
    ASSERT_TRUE(session.waitFor([&] { return browsing(session, "C:\\", 7); }))
        << session.screenText();
    EXPECT_EQ(session.textAt(6, 5, 4), "SKY ");
    ASSERT_NO_FATAL_FAILURE(finishTheJob(session));

    // The two pieces come from D and the picture from C, and the result lands beside the Windows
    // it belongs to.
    EXPECT_EQ(readFile(driveD.path() / "WINDOWS" / "WIN2.COM"),
              "D's CNF|D's LGO|" + DemoDrive::pictureBytes("SKY.RLE"));
    expectOnlyWritten(beforeD, folderDigest(driveD.path()), {"WINDOWS/WIN2.COM"});
    // The empty list says that drive C may differ in its listing file at most.
    expectOnlyWritten(beforeC, folderDigest(driveC.path()), {});
}

// Esc and Down typed together at the drive prompt are two keys: Esc leaves through the closing
// prompt, and Down answers it.
TEST(Job, EscThenDownAtTheWindowsDrivePromptEndsThroughTheClosingPrompt) {
    // An empty drive has no Windows folder, so the program starts at the drive prompt.
    TemporaryFolder driveC;
    PtySession session(onDrives({{'C', driveC.path()}}));
    ASSERT_TRUE(session.waitFor([&] { return lineAt(session, 1) == kWindowsDrivePrompt; }))
        << session.screenText();
    session.drainOutput();
    const std::size_t beforeKeys = session.bytesReceived();
    // A lone Esc byte followed by ESC [ B, the sequence for Down, in a single write. The program
    // has to split them at the second escape byte instead of taking all four as one unknown key.
    session.sendBytes("\x1b\x1b[B");
    // No further key is sent, so the program can end only if Down was taken as the answer to the
    // closing prompt.
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value()) << "still running:\n" << session.screenText();
    EXPECT_EQ(end->exitStatus, 0);
    EXPECT_NE(session.output().find(kPressAnyKey, beforeKeys), std::string::npos)
        << "no closing prompt";
}

// One part of the demo installation to take away, and the lines the failure screen must then show
// from row 3 on. `lines` needs at least one entry, because the test reads the first one for its
// colour check.
struct MissingPieceCase {
    const char* name;
    const char* removed;  // below the demo drive's root
    std::vector<std::string> lines;
};

// GoogleTest finds this overload by its name and argument type and prints the case's name instead
// of the bytes of the struct.
void PrintTo(const MissingPieceCase& missing, std::ostream* out) {
    *out << missing.name;
}

class FailureScreen : public ::testing::TestWithParam<MissingPieceCase> {};

TEST_P(FailureScreen, NamesWhatIsMissingAndEnds) {
    DemoDrive drive;
    // Deletes a single file as well as a folder with all it holds, so both kinds of case share
    // this line.
    fs::remove_all(drive.root() / GetParam().removed);
    PtySession session(onDrives({{'C', drive.root()}}));
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();

    std::string expected = "FATAL ERROR : Files Missing!!\n\n";
    for (const std::string& line : GetParam().lines) {
        expected += line + "\n";
    }
    // Fills up to row 17: the heading and the blank row take 2, so three lines leave 17 - 2 - 3 =
    // 12 empty rows and one line leaves 14. The subtraction is unsigned, so a case may have at
    // most 15 lines.
    expected += std::string(17 - 2 - GetParam().lines.size(), '\n');
    EXPECT_EQ(linesAt(session, 1, 17), expected);
    EXPECT_EQ(lineAt(session, 18), std::string(29, ' ') + std::string(kPressAnyKey));
    EXPECT_TRUE(spanHasColors(session, 1, 1, 29, kStartupColors));
    EXPECT_TRUE(
        spanHasColors(session, 3, 1, static_cast<int>(GetParam().lines[0].size()), kStartupColors));
    EXPECT_TRUE(spanHasColors(session, 18, 30, 44, kStartupColors));
    // Missing files still end with status 0, unlike the refused builds below, which end with 1.
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

// Whole rows are compared, so the lower-case drive letter and the two blanks before "Directory"
// are part of what is checked.
const std::string kNeedWinCom = "NEED : WIN.COM in the c:\\WINDOWS  Directory";
const std::string kNeedWinCnf = "NEED : WIN.CNF in the c:\\WINDOWS\\SYSTEM  Directory";
const std::string kNeedVgaLogo = "NEED : VGALOGO.LGO in the c:\\WINDOWS\\SYSTEM  Directory";

// Taking away WIN.COM alone is expected to list all three pieces, although the other two are still
// there. Without SYSTEM, a line about the folder stands in place of the one for WIN.COM. The case
// names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    MissingPieces, FailureScreen,
    ::testing::Values(
        MissingPieceCase{"WinCom", "WINDOWS/WIN.COM", {kNeedWinCom, kNeedWinCnf, kNeedVgaLogo}},
        MissingPieceCase{"SystemFolder",
                         "WINDOWS/SYSTEM",
                         {"CANT FIND [SYSTEM] DIRECTORY", kNeedWinCnf, kNeedVgaLogo}},
        MissingPieceCase{"VgaLogoOnly", "WINDOWS/SYSTEM/VGALOGO.LGO", {kNeedVgaLogo}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Leaves C in PICS and A in SUB, then switches back and forth: each drive must reopen in the
// folder it was left in, not in its root.
TEST(Job, EachDriveKeepsItsOwnFolder) {
    DemoDrive driveC;
    TemporaryFolder driveA;
    writeFile(driveA.path() / "SUB" / "TREE.RLE", "tree picture");
    PtySession session(onDrives({{'C', driveC.root()}, {'A', driveA.path()}}));
    ASSERT_NO_FATAL_FAILURE(enterPicsFromTheRoot(session));

    const auto changeDrive = [&](char letter) {
        session.pressFunctionKey(2);
        ASSERT_TRUE(session.waitFor([&] { return lineAt(session, 1) == kNewDrivePrompt; }))
            << session.screenText();
        // Shown in the colours of the folder entry the browser left selected.
        EXPECT_TRUE(spanHasColors(session, 1, 1, 25, kDirectoryLook));
        // The digit names no drive and must not end the prompt; the letter after it decides.
        session.typeCharacter('1');
        session.typeCharacter(letter);
    };
    // Lower case here and upper case further down, so both forms of the letter are covered.
    ASSERT_NO_FATAL_FAILURE(changeDrive('a'));
    // A root lists no . or .., so SUB is the one entry and the border is on row 7. Inside SUB the
    // two are listed before TREE, which gives row 9.
    ASSERT_TRUE(session.waitFor([&] { return browsing(session, "A:\\", 7); }))
        << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitFor([&] { return browsing(session, "A:\\SUB\\", 9); }))
        << session.screenText();
    EXPECT_EQ(session.textAt(8, 5, 4), "TREE");

    ASSERT_NO_FATAL_FAILURE(changeDrive('C'));
    ASSERT_TRUE(session.waitFor([&] { return browsing(session, "C:\\PICS\\", 11); }))
        << session.screenText();
    ASSERT_NO_FATAL_FAILURE(changeDrive('A'));
    ASSERT_TRUE(session.waitFor([&] { return browsing(session, "A:\\SUB\\", 9); }))
        << session.screenText();

    // Leaving with F3 without having built anything is a normal end, hence status 0.
    session.pressFunctionKey(3);
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

// A build that must not write WIN2.COM. Every case starts in a folder whose third entry, after
// . and .., is the picture.
struct RefusedBuildCase {
    const char* name;
    // Runs on the fresh demo drive before the digest is taken, so what it creates belongs to the
    // state that must not change.
    std::function<void(const fs::path& root)> prepare;
    fs::path startFolder;  // below the root
    // Texts looked for anywhere on the screen, each on its own, with no order or row implied.
    std::vector<std::string> shown;
    bool errorReport;  // ends with the error report instead of the closing prompt
};

void PrintTo(const RefusedBuildCase& refused, std::ostream* out) {
    *out << refused.name;
}

class RefusedBuild : public ::testing::TestWithParam<RefusedBuildCase> {};

TEST_P(RefusedBuild, ShowsWhyAndChangesNoFile) {
    const RefusedBuildCase& refused = GetParam();
    DemoDrive drive;
    refused.prepare(drive.root());
    const auto before = folderDigest(drive.root());
    PtySession session(onDrives({{'C', drive.root()}}, drive.root() / refused.startFolder));
    // The start folder differs from case to case, so the path is not checked. Text on row 8 shows
    // that the third entry, the picture, is there; the frame and the highlight show that the list
    // is ready for keys.
    ASSERT_TRUE(session.waitFor([&] {
        return session.textAt(8, 5, 1) != " " && session.textAt(10, 69, 1) == "╝" &&
               session.colorsAt(6, 5) == kHighlighted;
    })) << session.screenText();
    session.pressKey(VTERM_KEY_DOWN);
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(8, 5) == kHighlighted; }));
    session.pressKey(VTERM_KEY_ENTER);

    // The two endings finish with different texts. Waiting for the one that belongs to the case
    // keeps the checks below from reading a half-drawn screen.
    const std::string_view lastText =
        refused.errorReport ? messages::kHitAnyKey : messages::kStartFileNotWritten;
    ASSERT_TRUE(session.waitFor([&] { return screenShows(session, lastText); }))
        << session.screenText();
    // The message comes before the prompt, so the prompt is awaited too before a key is typed to
    // answer it.
    if (!refused.errorReport) {
        ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    }
    EXPECT_EQ(lineAt(session, 1), "Creating File ....");
    for (const std::string& text : refused.shown) {
        EXPECT_TRUE(screenShows(session, text)) << text << " missing from\n"
                                                << session.screenText();
    }
    // Neither the success line nor the information page may appear, since both would tell the user
    // that the file was built.
    EXPECT_FALSE(screenShows(session, kSuccess));
    EXPECT_FALSE(screenShows(session, kPageTitle));

    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value() && end->exitStatus.has_value());
    EXPECT_EQ(*end->exitStatus, 1);
    // The empty list covers WIN2.COM as well: an old one must keep its contents, and none may
    // appear where there was none.
    expectOnlyWritten(before, folderDigest(drive.root()), {});
}

// Put in place before the build, so that a refusal which had already emptied or replaced the old
// file would show in the digest.
const std::string kOldStartFile = "old WIN2.COM";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBuild,
    ::testing::Values(
        RefusedBuildCase{
            "TargetIsAFolder",
            [](const fs::path& root) { fs::create_directories(root / "WINDOWS" / "WIN2.COM"); },
            "PICS",
            {std::string(messages::kFileCreationError),
             std::string(messages::kStartFileNotWritten)},
            false},
        // The sources add up to 65,280 bytes, one more than DOS loads.
        RefusedBuildCase{"PictureTooLarge",
                         [](const fs::path& root) {
                             writeFile(root / "WINDOWS" / "WIN2.COM", kOldStartFile);
                             // The size is worked out from the two pieces, so the sum is 65,280
                             // bytes whatever their lengths, and the case stays exactly one byte
                             // over the limit.
                             writeFile(root / "BIG" / "HUGE.RLE",
                                       std::string(65'280 - DemoDrive::kWinCnf.size() -
                                                       DemoDrive::kVgaLogo.size(),
                                                   'x'));
                         },
                         "BIG",
                         {"WIN2.COM would be 65,280 bytes; DOS can load at most 65,279 bytes",
                          std::string(messages::kStartFileNotWritten)},
                         false},
        // C:\AAAAAAAA\BBBBBBBB\CCCCCCCC\DDDDDDDD\ and X.RLE: 44 characters, the line 132.
        RefusedBuildCase{
            "CommandLineOver124",
            [](const fs::path& root) {
                writeFile(root / "WINDOWS" / "WIN2.COM", kOldStartFile);
                // A picture of one byte, so its size cannot be the reason for the refusal; the
                // length of the path is.
                writeFile(root / "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/X.RLE", "x");
            },
            "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD",
            {std::string(messages::kIllegalFunctionCall), std::string(messages::kHitAnyKey)},
            true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace tavro::e2e
