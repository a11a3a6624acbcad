// SPDX-License-Identifier: MIT
#include "browser/browser_screen.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>

#include "browser/display_text.hpp"
#include "browser/list_pages.hpp"
#include "core/colours.hpp"
#include "core/messages.hpp"

namespace tavro {

namespace {

// Code page 437 double-line frame characters.
constexpr char kTopLeft = static_cast<char>(201);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);
constexpr char kHorizontal = static_cast<char>(205);
constexpr char kVertical = static_cast<char>(186);

using namespace colours;

// A page shows at most three columns of fifteen.
constexpr int kColumnDepth = 15;

// The bottom border's page text ends here, two border characters before the corner.
constexpr int kBorderTextEnd = 52;

// From this length on the path line takes its long form.
constexpr std::size_t kLongPathLength = 45;

struct MenuField {
    int column;
    std::string_view text;
    int foreground;
};

// F1, F2 and F3 in blue; the rest are inactive and have no key, except NEXT PG., which PgDn
// and PgUp serve when there is more than one page.
constexpr MenuField kMenuFields[] = {
    {1, messages::kMenuInfo, kBlue},
    {10, messages::kMenuDrive, kBlue},
    {20, messages::kMenuQuit, kBlue},
    {30, messages::kMenuFourthBlank, kDarkGrey},
    {40, messages::kMenuFifthBlank, kDarkGrey},
    {50, messages::kMenuNextPage, kDarkGrey},
    {60, messages::kMenuSetup, kDarkGrey},
    {70, messages::kMenuHelp, kDarkGrey},
};
constexpr int kNextPageColumn = 50;

std::string repeated(char character, int times) {
    return std::string(static_cast<std::size_t>(times), character);
}

void drawTitleBar(Console& console) {
    console.moveTo(1, 1);
    console.setColors(kBlue, kLightGrey);
    console.writeLine(repeated(' ', 31) + std::string(messages::kBrowserTitle) + repeated(' ', 36));
}

void drawMenuBar(Console& console, bool severalPages) {
    for (const MenuField& field : kMenuFields) {
        console.moveTo(2, field.column);
        const bool paging = severalPages && field.column == kNextPageColumn;
        console.setColors(paging ? kBlue : field.foreground, kBrown);
        console.write(field.text);
    }
}

void drawPathLine(const ProgramState& state, Console& console) {
    console.moveTo(3, 15);
    console.setColors(kLightRed, kBlack);
    // A long path does not fit after its prefix; the console's own rule for a text that does not
    // fit then starts it on the next row.
    console.write(state.currentPath.size() >= kLongPathLength ? messages::kLongPathPrefix
                                                              : messages::kPathPrefix);
    console.writeLine(state.currentPath);
}

void drawFrameTop(Console& console) {
    console.moveTo(5, 2);
    console.setColors(kLightMagenta, kBlack);
    console.writeLine(kTopLeft + repeated(kHorizontal, 20) +
                      std::string(messages::kGraphicsCaption) + repeated(kHorizontal, 20) +
                      kTopRight);
}

void drawFrameBottom(Console& console, int depth, const std::string& text) {
    std::string border = kBottomLeft + repeated(kHorizontal, 52) + kBottomRight;
    // The border starts at column 2: `end` is one past the text's last character. The text may
    // reach back to column 3, never over the corner.
    const std::size_t end = kBorderTextEnd - 1;
    assert(text.size() < end);
    border.replace(end - text.size(), text.size(), text);
    console.moveTo(depth + 6, 2);
    console.setColors(kLightMagenta, kBlack);
    console.writeLine(border);
}

void drawSideBorders(Console& console, int row) {
    console.setColors(kLightMagenta, kBlack);
    console.moveTo(row, 2);
    console.write(std::string(1, kVertical));
    console.moveTo(row, 55);
    console.write(std::string(1, kVertical));
}

}  // namespace

void setEntryColors(const ProgramState& state, Console& console, int number, Look look) {
    if (look == Look::Highlighted) {
        console.setColors(kBlue, kLightGrey);
    } else {
        console.setColors(isPicture(state.entries.name(number)) ? kBrightWhite : kDarkGrey, kBlack);
    }
}

void drawEntry(const ProgramState& state, Console& console, int number, int row, int column,
               Look look) {
    console.moveTo(row, column);
    setEntryColors(state, console, number, look);
    console.writeLine(displayText(state.entries.name(number)));
}

Stage redraw(ProgramState& state, Console& console) {
    const EntryTable& entries = state.entries;
    const int pages = pageCount(entries);
    assert(state.page >= 1 && state.page <= pages);

    // Every way in leaves a black background, so the cleared screen is black.
    console.clearScreen();
    drawTitleBar(console);
    drawMenuBar(console, pages > 1);
    drawPathLine(state, console);
    drawFrameTop(console);

    // Every page is laid out as the first: `place` 1 to 45 is the entry's place on the page.
    const int first = firstEntryOnPage(state.page);
    const int onPage = std::min(entries.count - first + 1, kPageEntries);
    const int depth = std::min(onPage, kColumnDepth);
    drawFrameBottom(console, depth,
                    pageBorderText(state.page, pages, entries.count,
                                   static_cast<std::uint64_t>(entries.count) + entries.dropped));

    // Columns go first, second, third, so a long text is covered by the next column's text.
    for (int place = 1; place <= depth; ++place) {
        drawSideBorders(console, place + 5);
        drawEntry(state, console, first + place - 1, place + 5, 5, Look::Normal);
    }
    for (int place = 16; place <= std::min(onPage, 30); ++place) {
        drawEntry(state, console, first + place - 1, place - 10, 20, Look::Normal);
    }
    for (int place = 31; place <= onPage; ++place) {
        drawEntry(state, console, first + place - 1, place - 25, 35, Look::Normal);
    }

    state.cursor = SelectionCursor{.index = first, .column = 5, .row = 1};
    return Stage::Panel;
}

Stage panel(Console& console) {
    console.moveTo(5, 60);
    console.setColors(kYellow, kBlack);
    console.writeLine(messages::kPreviewCaption);

    console.moveTo(6, 57);
    console.writeLine(kTopLeft + repeated(kHorizontal, 11) + kTopRight);

    int row = 7;
    for (const std::string_view label : messages::kPanelLabels) {
        console.moveTo(row, 57);
        console.setColors(kYellow, kBlack);
        console.write(std::string(1, kVertical));
        console.setColors(kBrown, kBlack);
        console.write(label);
        console.setColors(kYellow, kBlack);
        console.writeLine(std::string(1, kVertical));
        ++row;
    }

    console.moveTo(10, 57);
    console.writeLine(kBottomLeft + repeated(kHorizontal, 11) + kBottomRight);
    return Stage::Select;
}

}  // namespace tavro
