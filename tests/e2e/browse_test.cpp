// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <string>

#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using namespace cases;

constexpr std::string_view kPageTitle = "TAVRO V1.0";

// The demo drive's root as the terminal shows it, rows 1 to 10, trailing blanks removed.
constexpr std::string_view kRootScreen =
    "                               TAVRO V1.2\n"
    " INFO     DRIVE     QUIT                         NEXT PG.   SETUP     HELP\n"
    "              PATH = C:\\\n"
    "\n"
    " ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW\n"
    " ║  PICS<DIR>                                         ║ ╔═══════════╗\n"
    " ║  WINDOWS<DIR>                                      ║ ║    NOT    ║\n"
    " ╚════════════════════════════════════════════════════╝ ║ INSTALLED ║\n"
    "                                                        ║ F4 = VIEW ║\n"
    "                                                        ╚═══════════╝\n";

// Drive C's root without folders or pictures, rows 1 to 10.
constexpr std::string_view kEmptyRootScreen =
    "                               TAVRO V1.2\n"
    " INFO     DRIVE     QUIT                         NEXT PG.   SETUP     HELP\n"
    "              PATH = C:\\\n"
    "\n"
    " ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW\n"
    " ╚════════════════════════════════════════════════════╝ ╔═══════════╗\n"
    "                                                        ║    NOT    ║\n"
    "                                                        ║ INSTALLED ║\n"
    "                                                        ║ F4 = VIEW ║\n"
    "                                                        ╚═══════════╝\n";

struct ColorSpan {
    int row;
    int first;
    int last;
    CellColors colors;
};

constexpr CellColors kMenu{1, 6};
constexpr CellColors kInactive{8, 6};
constexpr CellColors kFrame{13, 0};
constexpr CellColors kPanelFrame{14, 0};
constexpr CellColors kPanelLabel{6, 0};

constexpr ColorSpan kRootColors[] = {
    {1, 1, 31, kHighlighted}, {1, 32, 41, kHighlighted}, {1, 42, 77, kHighlighted},
    {2, 1, 7, kMenu},         {2, 10, 17, kMenu},        {2, 20, 26, kMenu},
    {2, 30, 36, kInactive},   {2, 40, 47, kInactive},    {2, 50, 57, kInactive},
    {2, 60, 66, kInactive},   {2, 70, 77, kInactive},    {3, 15, 24, {12, 0}},
    {5, 2, 55, kFrame},       {6, 2, 2, kFrame},         {6, 55, 55, kFrame},
    {8, 2, 55, kFrame},       {6, 5, 13, kHighlighted},  {7, 5, 16, kDirectoryLook},
    {5, 60, 66, kPanelFrame}, {6, 57, 69, kPanelFrame},  {7, 58, 68, kPanelLabel},
    {9, 58, 68, kPanelLabel}, {9, 69, 69, kPanelFrame},  {10, 57, 69, kPanelFrame},
};

// Black cells between the drawn ones: behind the title bar, between menu fields, after an entry.
constexpr struct {
    int row;
    int column;
} kBlackCells[] = {{1, 78}, {1, 80}, {2, 8}, {2, 18}, {2, 58}, {2, 78}, {6, 14}, {4, 1}};

// C:\PICS\ with entry 1 selected, rows 3 to 11.
constexpr std::string_view kPicsScreen =
    "              PATH = C:\\PICS\\\n"
    "\n"
    " ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW\n"
    " ║  .<DIR>                                            ║ ╔═══════════╗\n"
    " ║  ..<DIR>                                           ║ ║    NOT    ║\n"
    " ║  CASTLE                                            ║ ║ INSTALLED ║\n"
    " ║  OCEAN                                             ║ ║ F4 = VIEW ║\n"
    " ║  SUNSET                                            ║ ╚═══════════╝\n"
    " ╚════════════════════════════════════════════════════╝\n";

// The terminal may get a frame in several pieces: wait for the whole picture, not one cell.
bool picsBrowserShown(const PtySession& session) {
    return linesAt(session, 3, 11) == kPicsScreen && session.colorsAt(6, 5) == kHighlighted;
}

bool informationPageShown(const PtySession& session) {
    return session.textAt(2, 35, kPageTitle.size()) == kPageTitle &&
           session.textAt(23, 32, kPressAnyKey.size()) == kPressAnyKey;
}

TEST(Browse, FolderInformationPageAndQuitOnTheRealTerminal) {
    DemoDrive drive;
    PtySession session(onDrives({{'C', drive.root()}}));
    ASSERT_TRUE(session.waitFor([&] {
        return linesAt(session, 1, 10) == kRootScreen && session.colorsAt(6, 5) == kHighlighted;
    })) << session.screenText();
    EXPECT_EQ(linesAt(session, 11, 25), std::string(15, '\n'));
    for (const ColorSpan& span : kRootColors) {
        EXPECT_TRUE(spanHasColors(session, span.row, span.first, span.last, span.colors));
    }
    for (const auto& cell : kBlackCells) {
        EXPECT_EQ(session.colorsAt(cell.row, cell.column).background, 0)
            << "row " << cell.row << " column " << cell.column;
    }

    // PICS is entry 1: Enter lists it, with the cursor back on entry 1.
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitFor([&] { return picsBrowserShown(session); })) << session.screenText();
    EXPECT_TRUE(spanHasColors(session, 7, 5, 11, kDirectoryLook));
    EXPECT_TRUE(spanHasColors(session, 8, 5, 10, kPictureLook));

    // One Down key: the terminal gets the two changed entries, not a screen.
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(7, 5) == kHighlighted; }));
    session.drainOutput();
    const std::size_t beforeDown = session.bytesReceived();
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] {
        return session.colorsAt(8, 5) == kHighlighted && session.colorsAt(7, 5) == kDirectoryLook;
    }));
    session.drainOutput();
    const std::size_t downKey = session.bytesReceived() - beforeDown;
    std::cout << "bytes for one Down key (..<DIR> to CASTLE): " << downKey << "\n";
    RecordProperty("down_key_bytes_folder_to_picture", static_cast<int>(downKey));
    EXPECT_LT(downKey, 200u);

    // F1 with entry 3 selected; the key that closes the page is not a command, and the browser
    // comes back with entry 1 selected.
    session.pressFunctionKey(1);
    ASSERT_TRUE(session.waitFor([&] { return informationPageShown(session); }))
        << session.screenText();
    EXPECT_TRUE(spanHasColors(session, 2, 35, 44, kPictureLook));
    EXPECT_TRUE(spanHasColors(session, 23, 32, 46, kPictureLook));
    EXPECT_EQ(lineAt(session, 1), "");
    EXPECT_EQ(lineAt(session, 10),
              "     A new file called WIN2.COM will be created for you to start Windows.");
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] { return picsBrowserShown(session); })) << session.screenText();
    EXPECT_EQ(session.colorsAt(8, 5), kPictureLook);
    EXPECT_EQ(session.colorsAt(7, 5), kDirectoryLook);

    // F3 writes the prompt over the browser in the restored entry's colours (a folder).
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    EXPECT_TRUE(spanHasColors(session, 18, 30, 44, kDirectoryLook));
    EXPECT_EQ(session.textAt(3, 15, 15), "PATH = C:\\PICS\\");
    EXPECT_EQ(session.textAt(6, 5, 6), ".<DIR>");
    EXPECT_EQ(session.colorsAt(6, 5), kDirectoryLook);
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

// Keys held with Shift, Ctrl or Alt are keys of their own, as on a PC: none of them acts as the
// plain key. Each would show if it did: Shift+F3 would end at the first key after it, Ctrl+F2
// would stay at the drive prompt, Ctrl+Down would move one entry too far, and Alt+F1 would
// redraw the browser with entry 1 selected when the Down after it closes the page.
TEST(Browse, ModifiedKeysDoNothing) {
    DemoDrive drive;
    PtySession session(onDrives({{'C', drive.root()}}));
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(6, 5) == kHighlighted; }))
        << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitFor([&] { return picsBrowserShown(session); })) << session.screenText();

    session.pressFunctionKey(3, VTERM_MOD_SHIFT);
    session.pressFunctionKey(2, VTERM_MOD_CTRL);
    session.pressKey(VTERM_KEY_DOWN, VTERM_MOD_CTRL);
    session.pressFunctionKey(1, VTERM_MOD_ALT);
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] {
        return session.colorsAt(7, 5) == kHighlighted && session.colorsAt(6, 5) == kDirectoryLook;
    })) << session.screenText();
    // Keys are taken in order, so once F3's prompt shows every key before it was acted on. It
    // is written in the colours of the entry left selected: "..", a folder, not CASTLE.
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    EXPECT_TRUE(spanHasColors(session, 18, 30, 44, kDirectoryLook));
    EXPECT_EQ(lineAt(session, 3), "              PATH = C:\\PICS\\");
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

// Drive C empty, Windows on drive D: the browser lists C's root, which gives no entry. The frame
// is its top border with the bottom border right below it, with no side borders, nothing is
// highlighted, and the prompts of F2 and F3 take a folder's normal look, as after any entry
// that the browser restores, not the colours the panel was drawn in last.
TEST(Browse, EmptyRootShowsTheFrameAloneAndPromptsInTheFolderLook) {
    TemporaryFolder driveC;
    TemporaryFolder driveD;
    writeFile(driveD.path() / "WINDOWS/WIN.COM", "COM");
    writeFile(driveD.path() / "WINDOWS/SYSTEM/WIN.CNF", "CNF");
    writeFile(driveD.path() / "WINDOWS/SYSTEM/VGALOGO.LGO", "LGO");
    PtySession session(onDrives({{'C', driveC.path()}, {'D', driveD.path()}}));
    ASSERT_TRUE(session.waitFor([&] {
        return lineAt(session, 1) == "ENTER DRIVE WHERE WINDOWS 3.1 IS LOCATED ?";
    })) << session.screenText();
    session.typeCharacter('d');
    ASSERT_TRUE(session.waitFor([&] { return linesAt(session, 1, 10) == kEmptyRootScreen; }))
        << session.screenText();
    EXPECT_TRUE(spanHasColors(session, 5, 2, 55, kFrame));
    EXPECT_TRUE(spanHasColors(session, 6, 2, 55, kFrame));
    EXPECT_EQ(linesAt(session, 11, 25), std::string(15, '\n'));

    // Enter and Down have nothing to act on.
    session.pressKey(VTERM_KEY_ENTER);
    session.pressKey(VTERM_KEY_DOWN);
    session.pressFunctionKey(2);
    ASSERT_TRUE(session.waitFor([&] { return lineAt(session, 1) == "NEW DRIVE (A, B, C ...) ?"; }))
        << session.screenText();
    EXPECT_TRUE(spanHasColors(session, 1, 1, 25, kDirectoryLook));
    session.typeCharacter('C');
    ASSERT_TRUE(session.waitFor([&] { return linesAt(session, 1, 10) == kEmptyRootScreen; }))
        << session.screenText();
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    EXPECT_TRUE(spanHasColors(session, 18, 30, 44, kDirectoryLook));
    // The prompt is written over the browser, whose bottom border no entry covered.
    EXPECT_EQ(session.textAt(6, 2, 5), "╚════");
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

// Esc typed ahead before the program starts is waiting at the first poll of the first scan
// (drive C holds Windows, so the installation check reads no key before it).
TEST(Browse, EscDuringTheFirstScanShowsTheInformationPageThenEnds) {
    DemoDrive drive;
    LaunchOptions options = onDrives({{'C', drive.root()}});
    // Typed before the start: on a busy machine a key pressed after it may come after the scan.
    options.typedAhead = "\x1b";
    PtySession session(options);
    ASSERT_TRUE(session.waitFor([&] { return informationPageShown(session); }))
        << session.screenText();
    session.typeCharacter('q');
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    // The prompt is written over the page, whose own prompt stays.
    EXPECT_TRUE(informationPageShown(session));
    EXPECT_TRUE(spanHasColors(session, 18, 30, 44, kPictureLook));
    EXPECT_EQ(lineAt(session, 17), std::string(30, ' ') + "for more pictures");
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

}  // namespace
}  // namespace tavro::e2e
