// SPDX-License-Identifier: MIT
#include "screens/info_page.hpp"

#include <gtest/gtest.h>

#include "support/screen_snapshots.hpp"

namespace tavro {
namespace {

using testing::ColourPicture;
using testing::screenOf;
using testing::SnapshotBackend;

// Runs the page against a recording back end that supplies the key, then compares the text and
// colours seen at the key wait, and the state left behind.
TEST(InfoPage, WholePageInBrightWhiteAndTheKeyThatClosedIt) {
    // The length is needed because the string starts with a zero byte, where the plain constructor
    // would stop. The semicolon is character 59, the scan code of F1.
    const std::string f1("\0;", 2);
    SnapshotBackend backend({f1});
    Console console(backend);
    ProgramState state;
    // As after F1 on a directory entry: the page clears in the colours it finds.
    console.setColors(8, 0);

    infoPage(state, console);

    // The page must wait exactly once; this also makes the index 0 below valid.
    ASSERT_EQ(backend.atKeyWaits.size(), 1U);
    const std::string blanks(33, ' ');
    EXPECT_EQ(backend.atKeyWaits[0].text,
              screenOf({
                  "",
                  std::string(34, ' ') + "TAVRO V1.0",
                  "",
                  std::string(38, ' ') + "By",
                  std::string(32, ' ') + "the TAVRO authors",
                  "",
                  "     TAVRO V2.0 will let you choose new load screens to personalize",
                  "     your Microsoft Windows 3.1",
                  "",
                  "     A new file called WIN2.COM will be created for you to start Windows.",
                  "",
                  "     More graphic files are available from:",
                  "",
                  std::string(32, ' ') + "TAVRO project",
                  std::string(30, ' ') + "see the PICS folder",
                  std::string(31, ' ') + "and the README file",
                  std::string(30, ' ') + "for more pictures",
                  "",
                  "",
                  "",
                  "",
                  "",
                  std::string(31, ' ') + "<PRESS ANY KEY>",
              }));

    // Written cells, blanks included, are bright white; the rest keeps the cleared colours.
    ColourPicture colours(8, 0);
    // The arguments are row, column, number of cells, foreground and background, counted from 1.
    // The title follows 34 blanks and has 10 characters, hence column 35 and 10 cells.
    colours.paint(2, 35, 10, 15, 0);
    colours.paint(4, 39, 2, 15, 0);
    colours.paint(5, 33, 17, 15, 0);
    // Five blanks and 62 characters make 67 cells; the 68th is a written blank at the end, which
    // shows in the colours but not in the text.
    colours.paint(7, 1, 68, 15, 0);
    colours.paint(8, 1, 31, 15, 0);
    // This row looks empty in the text, but four blanks were written to it, so its colours differ
    // from those of an untouched row. Rows 11, 13 and 18 are alike.
    colours.paint(9, 1, 4, 15, 0);
    colours.paint(10, 1, 73, 15, 0);
    colours.paint(11, 1, 5, 15, 0);
    colours.paint(12, 1, 43, 15, 0);
    colours.paint(13, 1, 5, 15, 0);
    colours.paint(14, 33, 13, 15, 0);
    colours.paint(15, 31, 19, 15, 0);
    colours.paint(16, 32, 19, 15, 0);
    colours.paint(17, 31, 17, 15, 0);
    colours.paint(18, 1, 4, 15, 0);
    colours.paint(23, 32, 15, 15, 0);
    EXPECT_EQ(backend.atKeyWaits[0].colors, colours.text());

    EXPECT_EQ(state.lastKey, f1);
    // The prompt stands on row 23, so the cursor has moved on to the start of the next line.
    EXPECT_EQ(console.cursorRow(), 24);
    EXPECT_EQ(console.cursorColumn(), 1);
    // The page leaves its own bright white in effect and does not restore the 8 on 0 it was called
    // with.
    EXPECT_EQ(console.foreground(), 15);
    EXPECT_EQ(console.background(), 0);
}

}  // namespace
}  // namespace tavro
