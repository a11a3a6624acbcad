// SPDX-License-Identifier: MIT
#include "browser/browser_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "browser/screen_pictures.hpp"
#include "platform/console/console.hpp"
#include "support/headless_backend.hpp"
#include "support/screen_snapshots.hpp"

namespace tavro {
namespace {

using testing::cellsText;
using testing::ColourPicture;
using testing::shownText;

// Draws the browser screen into a headless backend and compares it with pictures written by hand,
// as text and as colours. A test fills the state of a Screen with a path and names, may set the
// page and the dropped count, then calls draw, which runs both drawing stages and flushes before
// the backend is read. The expected colours mostly start from chromeColours with the entries
// painted over them, so later paint calls must win. Screen rows and columns count from 1.
constexpr int kDirectoryColour = 8;
constexpr int kPictureColour = 15;

// Holds what one test draws with. The backend stands before the console because members are
// initialised in declaration order and the console is built on the backend.
struct Screen {
    HeadlessBackend backend;
    Console console{backend};
    ProgramState state;

    Screen(const std::string& path, const std::vector<std::string>& names) {
        state.currentPath = path;
        for (const std::string& name : names) {
            // The count goes up before it serves as the slot number, so the first name lands in
            // slot 1 and the count ends as the number of names. An empty list leaves the table
            // empty.
            state.entries.name(++state.entries.count) = name;
        }
    }

    void draw() {
        // The returned stage names the step that follows: redraw leads to Panel, and panel leads
        // to Select. Both run before the flush, so the backend presents the list and the preview
        // box together.
        EXPECT_EQ(redraw(state, console), Stage::Panel);
        EXPECT_EQ(panel(console), Stage::Select);
        console.flush();
    }
};

// Everything but the entries, painted from the screen map; `depth` rows of entries in the frame.
ColourPicture chromeColours(int depth, int pathLength) {
    // A fresh console clears to light grey on black.
    ColourPicture colours(7, 0);
    // The arguments of paint are row, first column, number of cells, foreground and background.
    // The title bar is 77 cells wide, so the last three columns of the row keep the cleared
    // colours.
    colours.paint(1, 1, 77, 1, 7);
    // INFO and QUIT, seven cells each, in the colours of an active menu field; DRIVE below has the
    // same colours but eight cells.
    for (int column : {1, 20}) {
        colours.paint(2, column, 7, 1, 6);
    }
    colours.paint(2, 10, 8, 1, 6);
    // Foreground 8 marks the fields that are not active: two without text at columns 30 and 40,
    // then NEXT PG., SETUP and HELP. The page tests paint the field at column 50 again as active.
    colours.paint(2, 30, 7, 8, 6);
    colours.paint(2, 40, 8, 8, 6);
    colours.paint(2, 50, 8, 8, 6);
    colours.paint(2, 60, 7, 8, 6);
    colours.paint(2, 70, 8, 8, 6);
    // The lead-in "PATH = " takes seven cells, so a path of 8 characters gives 15 coloured cells
    // from column 15.
    colours.paint(3, 15, 7 + pathLength, 12, 0);
    // The list frame is 54 cells wide from column 2, which puts its right side in column 55.
    colours.paint(5, 2, 54, 13, 0);
    // Entries start on row 6, so a depth of 15 gives sides on rows 6 to 20 and the bottom border
    // on row 21. At depth 0 the loop does not run and the bottom border falls on row 6, right
    // under the top one.
    for (int row = 6; row <= depth + 5; ++row) {
        colours.paint(row, 2, 1, 13, 0);
        colours.paint(row, 55, 1, 13, 0);
    }
    colours.paint(depth + 6, 2, 54, 13, 0);
    // The preview box keeps its rows whatever the depth of the list, so it can reach below a short
    // frame.
    colours.paint(5, 60, 7, 14, 0);
    colours.paint(6, 57, 13, 14, 0);
    for (int row = 7; row <= 9; ++row) {
        colours.paint(row, 57, 13, 14, 0);
        // Painted over the middle of the row just laid down. The box covers columns 57 to 69;
        // columns 58 to 68 take the text colour and the two sides keep the border colour.
        colours.paint(row, 58, 11, 6, 0);
    }
    colours.paint(10, 57, 13, 14, 0);
    return colours;
}

TEST(BrowserScreen, TypicalScreenMatchesThePictureCellForCell) {
    const std::vector<std::string> names = {
        ".",          "..",           "OLD",         "ARCHIVE",    "SUNSET.RLE",
        "CASTLE.RLE", "EAGLE.RLE",    "PLANETS.RLE", "CHESS.RLE",  "FLAGS.RLE",
        "GALAXY.RLE", "HARBOR.RLE",   "ISLAND.RLE",  "JUNGLE.RLE", "KNIGHT.RLE",
        "LAGOON.RLE", "MOUNTAIN.RLE", "NIGHT.RLE",   "OCEAN.RLE",  "PYRAMID.RLE"};
    Screen screen("C:\\PICS\\", names);
    // Entry 18 stands at column 20, row 3 of the list. Starting away from the first entry lets the
    // check at the end show that drawing puts the cursor back there.
    screen.state.cursor = {.index = 18, .column = 20, .row = 3};
    screen.draw();

    // The literal begins right after the parenthesis so that its first line is screen row 1. Rows
    // are written without padding to 80 columns, and the text stops at the bottom border.
    EXPECT_EQ(shownText(screen.backend), R"(                               TAVRO V1.2
 INFO     DRIVE     QUIT                         NEXT PG.   SETUP     HELP
              PATH = C:\PICS\

 ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW
 ║  .<DIR>         LAGOON                             ║ ╔═══════════╗
 ║  ..<DIR>        MOUNTAIN                           ║ ║    NOT    ║
 ║  OLD<DIR>       NIGHT                              ║ ║ INSTALLED ║
 ║  ARCHIVE<DIR>   OCEAN                              ║ ║ F4 = VIEW ║
 ║  SUNSET         PYRAMID                            ║ ╚═══════════╝
 ║  CASTLE                                            ║
 ║  EAGLE                                             ║
 ║  PLANETS                                           ║
 ║  CHESS                                             ║
 ║  FLAGS                                             ║
 ║  GALAXY                                            ║
 ║  HARBOR                                            ║
 ║  ISLAND                                            ║
 ║  JUNGLE                                            ║
 ║  KNIGHT                                            ║
 ╚════════════════════════════════════════════════════╝)");

    ColourPicture colours = chromeColours(15, 8);
    // A directory has a five-character DIR mark behind its name, so "." takes 1 + 5 = 6 cells and
    // ARCHIVE 7 + 5 = 12.
    colours.paint(6, 5, 6, kDirectoryColour, 0);
    colours.paint(7, 5, 7, kDirectoryColour, 0);
    colours.paint(8, 5, 8, kDirectoryColour, 0);
    colours.paint(9, 5, 12, kDirectoryColour, 0);
    // Pictures are shown without .RLE, so the painted length is that of the short name. The four
    // directories and these eleven pictures fill the 15 rows of the first column.
    const char* firstColumnPictures[] = {"SUNSET", "CASTLE", "EAGLE",  "PLANETS", "CHESS", "FLAGS",
                                         "GALAXY", "HARBOR", "ISLAND", "JUNGLE",  "KNIGHT"};
    int row = 10;
    for (const std::string shown : firstColumnPictures) {
        colours.paint(row++, 5, static_cast<int>(shown.size()), kPictureColour, 0);
    }
    // Entry 16 opens the second column, back on the first row of the list.
    row = 6;
    for (const std::string shown : {"LAGOON", "MOUNTAIN", "NIGHT", "OCEAN", "PYRAMID"}) {
        colours.paint(row++, 20, static_cast<int>(shown.size()), kPictureColour, 0);
    }
    EXPECT_EQ(screenColors(screen.backend.presented()), colours.text());

    const SelectionCursor& cursor = screen.state.cursor;
    // The cursor's row counts within the list, so its row 1 is screen row 6.
    EXPECT_EQ((std::vector{cursor.index, cursor.column, cursor.row}), (std::vector{1, 5, 1}));
}

// Entry i is a directory Dnn when i is a multiple of four, else a picture Pnn.RLE.
std::vector<std::string> numberedEntries(int count) {
    std::vector<std::string> names;
    for (int number = 1; number <= count; ++number) {
        char name[16];
        // Two digits are the least, not the most: 4 gives D04, 5 gives P05.RLE and 100 gives D100.
        // The expected lists and paintNumberedEntries depend on this pattern, so they must change
        // with it.
        std::snprintf(name, sizeof name, number % 4 == 0 ? "D%02d" : "P%02d.RLE", number);
        names.emplace_back(name);
    }
    return names;
}

// The entries of numberedEntries(count) on the page that starts with entry `first`, painted
// from the place table.
void paintNumberedEntries(ColourPicture& colours, int count, int first = 1) {
    // A page holds at most 45 entries: with 60 entries the page from 1 stops at 45, and with 200
    // entries the page from 181 stops at 200.
    for (int number = first; number <= std::min(count, first + 44); ++number) {
        const int place = number - first + 1;
        const int column = place <= 15 ? 5 : place <= 30 ? 20 : 35;
        // Each of the three columns starts on screen row 6: place 1 gives 1 + 5, place 16 gives 16
        // - 10 and place 31 gives 31 - 25.
        const int row = place <= 15 ? place + 5 : place <= 30 ? place - 10 : place - 25;
        // Good for numbers up to 999. On the page from 181, entry 184 has place 4 and so row 9; as
        // a directory it takes 3 + 6 = 9 cells, one letter, three digits and the five-character
        // mark. A picture takes the letter and digits alone.
        const int digits = number < 100 ? 2 : 3;
        if (number % 4 == 0) {
            colours.paint(row, column, digits + 6, kDirectoryColour, 0);
        } else {
            colours.paint(row, column, digits + 1, kPictureColour, 0);
        }
    }
}

// Rows 1 to 4, the fourth empty. The closing line end makes a list appended to it start on row 5.
// The path is part of the text, so a test that uses it must open its screen with the same path.
constexpr const char* kHeader = R"(                               TAVRO V1.2
 INFO     DRIVE     QUIT                         NEXT PG.   SETUP     HELP
              PATH = C:\PICS\

)";

struct CountCase {
    const char* name;
    int count;
    const char* list;  // rows 5 onwards
};

void PrintTo(const CountCase& countCase, std::ostream* out) {
    *out << countCase.name;
}

// The frame is as deep as the first column. Fifteen and sixteen entries therefore give the same 15
// rows, since the sixteenth stands beside the first.
const CountCase kCountCases[] = {
    {"empty_table_puts_bottom_border_under_top", 0,
     R"( ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW
 ╚════════════════════════════════════════════════════╝ ╔═══════════╗
                                                        ║    NOT    ║
                                                        ║ INSTALLED ║
                                                        ║ F4 = VIEW ║
                                                        ╚═══════════╝)"},
    {"one_entry", 1,
     R"( ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW
 ║  P01                                               ║ ╔═══════════╗
 ╚════════════════════════════════════════════════════╝ ║    NOT    ║
                                                        ║ INSTALLED ║
                                                        ║ F4 = VIEW ║
                                                        ╚═══════════╝)"},
    {"fifteen_fill_the_first_column", 15,
     R"( ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW
 ║  P01                                               ║ ╔═══════════╗
 ║  P02                                               ║ ║    NOT    ║
 ║  P03                                               ║ ║ INSTALLED ║
 ║  D04<DIR>                                          ║ ║ F4 = VIEW ║
 ║  P05                                               ║ ╚═══════════╝
 ║  P06                                               ║
 ║  P07                                               ║
 ║  D08<DIR>                                          ║
 ║  P09                                               ║
 ║  P10                                               ║
 ║  P11                                               ║
 ║  D12<DIR>                                          ║
 ║  P13                                               ║
 ║  P14                                               ║
 ║  P15                                               ║
 ╚════════════════════════════════════════════════════╝)"},
    {"sixteenth_starts_the_second_column", 16,
     R"( ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW
 ║  P01            D16<DIR>                           ║ ╔═══════════╗
 ║  P02                                               ║ ║    NOT    ║
 ║  P03                                               ║ ║ INSTALLED ║
 ║  D04<DIR>                                          ║ ║ F4 = VIEW ║
 ║  P05                                               ║ ╚═══════════╝
 ║  P06                                               ║
 ║  P07                                               ║
 ║  D08<DIR>                                          ║
 ║  P09                                               ║
 ║  P10                                               ║
 ║  P11                                               ║
 ║  D12<DIR>                                          ║
 ║  P13                                               ║
 ║  P14                                               ║
 ║  P15                                               ║
 ╚════════════════════════════════════════════════════╝)"},
};

// Exactly one full page, 3 columns of 15, so the bottom border carries no page text yet; that
// starts when there is a second page.
constexpr const char* kFullList =
    R"( ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW
 ║  P01            D16<DIR>       P31                 ║ ╔═══════════╗
 ║  P02            P17            D32<DIR>            ║ ║    NOT    ║
 ║  P03            P18            P33                 ║ ║ INSTALLED ║
 ║  D04<DIR>       P19            P34                 ║ ║ F4 = VIEW ║
 ║  P05            D20<DIR>       P35                 ║ ╚═══════════╝
 ║  P06            P21            D36<DIR>            ║
 ║  P07            P22            P37                 ║
 ║  D08<DIR>       P23            P38                 ║
 ║  P09            D24<DIR>       P39                 ║
 ║  P10            P25            D40<DIR>            ║
 ║  P11            P26            P41                 ║
 ║  D12<DIR>       P27            P42                 ║
 ║  P13            D28<DIR>       P43                 ║
 ║  P14            P29            D44<DIR>            ║
 ║  P15            P30            P45                 ║
 ╚════════════════════════════════════════════════════╝)";

class BrowserScreenCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(BrowserScreenCount, WholeScreen) {
    const CountCase& c = GetParam();
    Screen screen("C:\\PICS\\", numberedEntries(c.count));
    screen.draw();

    EXPECT_EQ(shownText(screen.backend), std::string(kHeader) + c.list);
    // The first column fills before the others, so its length, 15 at most, sets the depth.
    ColourPicture colours = chromeColours(std::min(c.count, 15), 8);
    paintNumberedEntries(colours, c.count);
    EXPECT_EQ(screenColors(screen.backend.presented()), colours.text());
}

// The cases are picked by index, so a new element of kCountCases runs only when it is added here.
// Case names become part of the test names and must be unique, made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Counts, BrowserScreenCount,
    ::testing::Values(kCountCases[0], kCountCases[1], kCountCases[2], kCountCases[3],
                      CountCase{"forty_five_fill_all_three_columns", 45, kFullList}),
    [](const auto& param) { return std::string(param.param.name); });

// A page past the first, or a folder of more than the table holds.
struct PageCase {
    const char* name;
    int count;
    int dropped;  // names the scan found past the table
    int page;
    const char* list;  // rows 5 onwards
};

void PrintTo(const PageCase& pageCase, std::ostream* out) {
    *out << pageCase.name;
}

// The number of pages comes from the entries in the table: 200 / 45 rounded up is 5. Dropped names
// do not add pages but count in the total, 200 + 1034 = 1,234, which the border shows in the case
// that has dropped names.
const PageCase kPageCases[] = {
    {"first_of_two_pages", 60, 0, 1,
     R"( ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW
 ║  P01            D16<DIR>       P31                 ║ ╔═══════════╗
 ║  P02            P17            D32<DIR>            ║ ║    NOT    ║
 ║  P03            P18            P33                 ║ ║ INSTALLED ║
 ║  D04<DIR>       P19            P34                 ║ ║ F4 = VIEW ║
 ║  P05            D20<DIR>       P35                 ║ ╚═══════════╝
 ║  P06            P21            D36<DIR>            ║
 ║  P07            P22            P37                 ║
 ║  D08<DIR>       P23            P38                 ║
 ║  P09            D24<DIR>       P39                 ║
 ║  P10            P25            D40<DIR>            ║
 ║  P11            P26            P41                 ║
 ║  D12<DIR>       P27            P42                 ║
 ║  P13            D28<DIR>       P43                 ║
 ║  P14            P29            D44<DIR>            ║
 ║  P15            P30            P45                 ║
 ╚═════════════════════════════════════ PAGE 1 OF 2 ══╝)"},
    {"second_of_three_pages", 100, 0, 2,
     R"( ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW
 ║  P46            P61            D76<DIR>            ║ ╔═══════════╗
 ║  P47            P62            P77                 ║ ║    NOT    ║
 ║  D48<DIR>       P63            P78                 ║ ║ INSTALLED ║
 ║  P49            D64<DIR>       P79                 ║ ║ F4 = VIEW ║
 ║  P50            P65            D80<DIR>            ║ ╚═══════════╝
 ║  P51            P66            P81                 ║
 ║  D52<DIR>       P67            P82                 ║
 ║  P53            D68<DIR>       P83                 ║
 ║  P54            P69            D84<DIR>            ║
 ║  P55            P70            P85                 ║
 ║  D56<DIR>       P71            P86                 ║
 ║  P57            D72<DIR>       P87                 ║
 ║  P58            P73            D88<DIR>            ║
 ║  P59            P74            P89                 ║
 ║  D60<DIR>       P75            P90                 ║
 ╚═════════════════════════════════════ PAGE 2 OF 3 ══╝)"},
    {"last_page_is_as_deep_as_its_entries", 100, 0, 3,
     R"( ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW
 ║  P91                                               ║ ╔═══════════╗
 ║  D92<DIR>                                          ║ ║    NOT    ║
 ║  P93                                               ║ ║ INSTALLED ║
 ║  P94                                               ║ ║ F4 = VIEW ║
 ║  P95                                               ║ ╚═══════════╝
 ║  D96<DIR>                                          ║
 ║  P97                                               ║
 ║  P98                                               ║
 ║  P99                                               ║
 ║  D100<DIR>                                         ║
 ╚═════════════════════════════════════ PAGE 3 OF 3 ══╝)"},
    {"folder_of_more_than_the_table_holds", 200, 1034, 5,
     R"( ╔════════════════════ GRAPHIC(S) ════════════════════╗    PREVIEW
 ║  P181           D196<DIR>                          ║ ╔═══════════╗
 ║  P182           P197                               ║ ║    NOT    ║
 ║  P183           P198                               ║ ║ INSTALLED ║
 ║  D184<DIR>      P199                               ║ ║ F4 = VIEW ║
 ║  P185           D200<DIR>                          ║ ╚═══════════╝
 ║  P186                                              ║
 ║  P187                                              ║
 ║  D188<DIR>                                         ║
 ║  P189                                              ║
 ║  P190                                              ║
 ║  P191                                              ║
 ║  D192<DIR>                                         ║
 ║  P193                                              ║
 ║  P194                                              ║
 ║  P195                                              ║
 ╚═══════════════════════ PAGE 5 OF 5, 200 OF 1,234 ══╝)"},
};

class BrowserScreenPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(BrowserScreenPage, LaidOutAsTheFirstWithPageTextAndNextPageActive) {
    const PageCase& c = GetParam();
    Screen screen("C:\\PICS\\", numberedEntries(c.count));
    screen.state.entries.dropped = static_cast<std::uint64_t>(c.dropped);
    screen.state.page = c.page;
    screen.draw();

    EXPECT_EQ(shownText(screen.backend), std::string(kHeader) + c.list);
    // Pages count from 1, so page 5 starts with entry 4 * 45 + 1 = 181. Page 3 of 100 entries
    // starts with 91 and has 10 left, which makes the frame 10 rows deep.
    const int first = (c.page - 1) * 45 + 1;
    // The page text lies in the bottom border and takes its colours.
    ColourPicture colours = chromeColours(std::min(c.count - first + 1, 15), 8);
    // Painted over the inactive NEXT PG. field from chromeColours. With more than one page the
    // field is expected to be active on the last page too.
    colours.paint(2, 50, 8, 1, 6);
    paintNumberedEntries(colours, c.count, first);
    EXPECT_EQ(screenColors(screen.backend.presented()), colours.text());

    const SelectionCursor& cursor = screen.state.cursor;
    // Drawing a later page puts the cursor on that page's first entry, not on entry 1, while
    // column and row are those of the first place.
    EXPECT_EQ((std::vector{cursor.index, cursor.column, cursor.row}), (std::vector{first, 5, 1}));
}

// ValuesIn takes the whole array, so a new element of kPageCases runs without a change here.
INSTANTIATE_TEST_SUITE_P(Pages, BrowserScreenPage, ::testing::ValuesIn(kPageCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct PathCase {
    const char* name;
    int length;
    std::string row3;  // from column 15
    bool pathOnRow4;
};

void PrintTo(const PathCase& pathCase, std::ostream* out) {
    *out << pathCase.name;
}

std::string pathOfLength(int length) {
    // The drive, colon and two backslashes make four characters, so a length of 44 gets 40
    // letters. The length must be at least 4, as a negative difference would become a huge count
    // in the cast.
    return "C:\\" + std::string(static_cast<std::size_t>(length - 4), 'A') + "\\";
}

class BrowserScreenPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(BrowserScreenPath, ShortLongAndWrappedForms) {
    const PathCase& c = GetParam();
    const std::string path = pathOfLength(c.length);
    Screen screen(path, {"SUNSET.RLE"});
    screen.draw();

    const ScreenCells& cells = screen.backend.presented();
    // The path follows its lead-in on row 3, or stands alone from column 1 of row 4. The 14 blanks
    // put the lead-in at column 15.
    const std::string row3 = std::string(14, ' ') + c.row3 + (c.pathOnRow4 ? "" : path);
    // The row is compared at its full 80 columns, so leftover characters behind the path would
    // show. The text must not exceed 80, or the unsigned subtraction wraps; the path of 55 reaches
    // exactly 80 and gets no padding.
    EXPECT_EQ(rowText(cells, 3), row3 + std::string(80 - row3.size(), ' '));
    const std::string row4 = c.pathOnRow4 ? path : "";
    EXPECT_EQ(rowText(cells, 4), row4 + std::string(80 - row4.size(), ' '));
    EXPECT_TRUE(rowText(cells, 5).starts_with(" ╔══")) << "the frame stays on row 5";

    // Path length 0 colours just the short lead-in; the next two calls paint the real extent of
    // the path text.
    ColourPicture colours = chromeColours(1, 0);
    // The 14 leading blanks keep the cleared colours, so they are taken off the length.
    colours.paint(3, 15, static_cast<int>(row3.size()) - 14, 12, 0);
    // When the path stays on row 3, row4 is empty and the length here is 0.
    colours.paint(4, 1, static_cast<int>(row4.size()), 12, 0);
    colours.paint(6, 5, 6, kPictureColour, 0);
    EXPECT_EQ(screenColors(cells), colours.text());
}

// The cases sit on both sides of each limit. A path of 44 has the short lead-in and one of 45 the
// long one of 11 characters. With 55 the row ends at 14 + 11 + 55 = 80; with 56 it would need 81,
// so the path moves to row 4 and the lead-in stays.
INSTANTIATE_TEST_SUITE_P(
    Forms, BrowserScreenPath,
    ::testing::Values(PathCase{"forty_four_short_form", 44, "PATH = ", false},
                      PathCase{"forty_five_long_form", 45, " PATH = ...", false},
                      PathCase{"fifty_five_ends_at_column_eighty", 55, " PATH = ...", false},
                      PathCase{"fifty_six_moves_to_row_four", 56, " PATH = ...", true}),
    [](const auto& param) { return std::string(param.param.name); });

// Between columns the later text wins, and a redrawn entry covers its neighbour again.
struct OverlapCase {
    const char* name;
    std::vector<std::string> names;
    int number;  // the long entry
    int row;
    int column;
    std::string afterRedraw;  // row text from the long entry's column, 20 characters
    std::string afterRestore;
};

void PrintTo(const OverlapCase& overlapCase, std::ostream* out) {
    *out << overlapCase.name;
}

std::vector<std::string> withEntry(std::vector<std::string> names, int number,
                                   const std::string& name) {
    // Entry numbers count from 1 and vector indices from 0. The vector was passed by value, so the
    // caller's list is not changed.
    names[static_cast<std::size_t>(number - 1)] = name;
    return names;
}

class BrowserScreenOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(BrowserScreenOverlap, NextColumnCoversThenRedrawnEntryCovers) {
    const OverlapCase& c = GetParam();
    Screen screen("C:\\PICS\\", c.names);
    screen.draw();
    EXPECT_EQ(cellsText(screen.backend.presented(), c.row, c.column, 20), c.afterRedraw);

    // The long entry is now drawn after its neighbour, so its text lies on top. Setting it back to
    // Normal does not draw the neighbour again, which is why the covered cells stay covered.
    drawEntry(screen.state, screen.console, c.number, c.row, c.column, Look::Highlighted);
    drawEntry(screen.state, screen.console, c.number, c.row, c.column, Look::Normal);
    screen.console.flush();
    const ScreenCells& cells = screen.backend.presented();
    EXPECT_EQ(cellsText(cells, c.row, c.column, 20), c.afterRestore);
    // The next column starts 15 cells further on, and the column number counts from 1 while the
    // index counts from 0, hence + 14. For row 6, column 20 this gives 400 + 34 = 434, the cell in
    // column 35 where the P of P31 stood before.
    const Cell& nextColumnStart = cells[static_cast<std::size_t>((c.row - 1) * 80 + c.column + 14)];
    EXPECT_EQ(nextColumnStart.foreground, kDirectoryColour) << "covered by the long directory";
}

// ARCHIVE.OLD with its mark takes 16 cells, so from column 5 it reaches one cell into the second
// column. ARCHIVES.OLD takes 17 and, from column 20, reaches two cells into the third: the redraw
// replaces "P3" and leaves the 1.
INSTANTIATE_TEST_SUITE_P(
    Columns, BrowserScreenOverlap,
    ::testing::Values(OverlapCase{"first_into_second",
                                  withEntry(numberedEntries(16), 1, "ARCHIVE.OLD"), 1, 6, 5,
                                  "ARCHIVE.OLD<DIRD16<D", "ARCHIVE.OLD<DIR>16<D"},
                      OverlapCase{"second_into_third",
                                  withEntry(numberedEntries(31), 16, "ARCHIVES.OLD"), 16, 6, 20,
                                  "ARCHIVES.OLD<DIP31  ", "ARCHIVES.OLD<DIR>1  "}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavro
