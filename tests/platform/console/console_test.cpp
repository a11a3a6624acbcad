// SPDX-License-Identifier: MIT
#include "platform/console/console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/headless_backend.hpp"

namespace tavro {
namespace {

// Rows and columns count from 1 on a screen of 25 rows and 80 columns. An endColumn of 81 means
// the row is full and the cursor waits past its end. For an empty text firstRow and firstColumn
// are not read.
struct WriteCase {
    const char* name;
    int startRow;
    int startColumn;
    std::string text;
    bool lineEnd;
    int endRow;
    int endColumn;
    int firstRow;  // where the text's first character landed
    int firstColumn;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const WriteCase& writeCase, std::ostream* out) {
    *out << writeCase.name;
}

class ConsoleWriteRules : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ConsoleWriteRules, CursorAndPlacement) {
    const WriteCase& c = GetParam();
    HeadlessBackend backend;
    Console console(backend);
    console.clearScreen();
    console.moveTo(c.startRow, c.startColumn);
    if (c.lineEnd) {
        console.writeLine(c.text);
    } else {
        console.write(c.text);
    }
    EXPECT_EQ(console.cursorRow(), c.endRow);
    EXPECT_EQ(console.cursorColumn(), c.endColumn);
    if (!c.text.empty()) {
        EXPECT_EQ(console.cell(c.firstRow, c.firstColumn).character,
                  static_cast<std::uint8_t>(c.text[0]));
    }
}

// Text too long for the rest of its row starts on the next one: from column 71, 10 characters end
// at column 80 and stay, while 11 move to row 4 and leave the cursor at 12. Text already at column
// 1 wraps instead, so 85 characters put 5 on row 4. A line end after 80 characters moves down one
// row, not two. On row 24 a line end scrolls, which lifts the x to row 23; on row 25 it just moves
// the cursor to row 24.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleWriteRules,
    ::testing::Values(
        WriteCase{"fits_exactly_stays_on_row", 3, 71, std::string(10, 'x'), false, 3, 81, 3, 71},
        WriteCase{"one_more_starts_next_row", 3, 71, std::string(11, 'x'), false, 4, 12, 4, 1},
        WriteCase{"eighty_then_line_end_is_one_row", 3, 1, std::string(80, 'x'), true, 4, 1, 3, 1},
        WriteCase{"long_text_from_column_one_wraps", 3, 1, std::string(85, 'x'), false, 4, 6, 3, 1},
        WriteCase{"last_column_holds_cursor_past_end", 5, 80, "a", false, 5, 81, 5, 80},
        WriteCase{"two_chars_at_last_column_move_down", 5, 80, "ab", false, 6, 3, 6, 1},
        WriteCase{"line_end_on_24_scrolls", 24, 1, "x", true, 24, 1, 23, 1},
        WriteCase{"line_end_on_25_goes_to_24", 25, 1, "x", true, 24, 1, 25, 1},
        WriteCase{"empty_line_end", 7, 40, "", true, 8, 1, 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ConsoleScroll, RowTwentyFiveNeverMoves) {
    HeadlessBackend backend;
    Console console(backend);
    console.clearScreen();
    console.moveTo(25, 1);
    console.write("BOTTOM");
    console.moveTo(1, 1);
    console.write("TOP");
    console.moveTo(2, 1);
    console.write("SECOND");
    // The colours change just before the scroll, so the blank row it brings in can be told from
    // the older cells with background 0.
    console.setColors(14, 1);
    console.moveTo(24, 1);
    console.writeLine("LAST");

    // The scroll moves rows 2 to 24 up by one: TOP is lost, SECOND reaches row 1 and LAST ends on
    // row 23.
    EXPECT_EQ(console.cell(1, 1).character, 'S');
    EXPECT_EQ(console.cell(23, 1).character, 'L');
    EXPECT_EQ(console.cell(24, 1).character, ' ');
    EXPECT_EQ(console.cell(24, 1).background, 1) << "the new row takes the current colours";
    EXPECT_EQ(console.cell(25, 1).character, 'B');
    EXPECT_EQ(console.cell(25, 1).background, 0);
}

TEST(ConsoleColors, ClearAndWriteTakeCurrentColours) {
    HeadlessBackend backend;
    Console console(backend);
    EXPECT_EQ(console.foreground(), 7);
    EXPECT_EQ(console.background(), 0);
    console.setColors(1, 7);
    console.clearScreen();
    EXPECT_EQ(console.cell(25, 80), (Cell{' ', 1, 7}));
    // With one argument setColors changes the foreground and keeps the background at 7.
    console.setColors(12);
    console.write("A");
    EXPECT_EQ(console.cell(1, 1), (Cell{'A', 12, 7}));
}

TEST(ConsoleKeys, PollNeverWaitsAndKeepsOrder) {
    HeadlessBackend backend;
    Console console(backend);
    EXPECT_EQ(console.pollKey(), "");
    // The length must be given, because a string built from the literal alone would stop at the
    // leading zero byte and be empty.
    backend.pushKey(std::string("\0H", 2));
    backend.pushKey("\r");
    EXPECT_EQ(console.pollKey(), std::string("\0H", 2));
    EXPECT_EQ(console.pollKey(), "\r");
    EXPECT_EQ(console.pollKey(), "");
}

TEST(ConsolePresent, OnlyChangedScreensReachTheBackend) {
    HeadlessBackend backend({"a", "b"});
    Console console(backend);
    console.clearScreen();
    console.write("X");
    console.pollKey();
    console.pollKey();
    // A single present for a clear, a write and two polls shows that the changes are sent together
    // and that polling with an unchanged screen sends nothing more.
    EXPECT_EQ(backend.presents(), 1);
    EXPECT_EQ(backend.presented()[0].character, 'X');
}

}  // namespace
}  // namespace tavro
