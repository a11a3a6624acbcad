#include "browser/browser_screen.hpp"

#include <algorithm>
#include <string>

#include "browser/display_text.hpp"

namespace tavro {

namespace {

// Code page 437 double-line frame characters.
constexpr char kTopLeft = static_cast<char>(201);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);
constexpr char kHorizontal = static_cast<char>(205);
constexpr char kVertical = static_cast<char>(186);

constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kBrown = 6;
constexpr int kLightGrey = 7;
constexpr int kDarkGrey = 8;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kBrightWhite = 15;

// The browser shows at most three columns of fifteen.
constexpr int kColumnDepth = 15;
constexpr int kShownEntries = 45;

// From this length on the path line takes its long form.
constexpr std::size_t kLongPathLength = 45;

struct MenuField {
    int column;
    const char* text;
    int foreground;
};

// F1, F2 and F3 in blue; the rest are inactive and have no key.
constexpr MenuField kMenuFields[] = {
    {1, " INFO  ", kBlue},      {10, " DRIVE  ", kBlue},     {20, " QUIT  ", kBlue},
    {30, "       ", kDarkGrey}, {40, "        ", kDarkGrey}, {50, "NEXT PG.", kDarkGrey},
    {60, " SETUP ", kDarkGrey}, {70, " HELP   ", kDarkGrey},
};

constexpr const char* kPanelLabels[] = {"    NOT    ", " INSTALLED ", "    YET    "};

std::string repeated(char character, int times) {
    return std::string(static_cast<std::size_t>(times), character);
}

void drawTitleBar(Console& console) {
    console.moveTo(1, 1);
    console.setColors(kBlue, kLightGrey);
    console.writeLine(repeated(' ', 31) + "TAVRO V1.2" + repeated(' ', 36));
}

void drawMenuBar(Console& console) {
    for (const MenuField& field : kMenuFields) {
        console.moveTo(2, field.column);
        console.setColors(field.foreground, kBrown);
        console.write(field.text);
    }
}

void drawPathLine(const ProgramState& state, Console& console) {
    console.moveTo(3, 15);
    console.setColors(kLightRed, kBlack);
    // A long path does not fit after its prefix; the console's own rule for a text that does not
    // fit then starts it on the next row.
    console.write(state.currentPath.size() >= kLongPathLength ? " PATH = ..." : "PATH = ");
    console.writeLine(state.currentPath);
}

void drawFrameTop(Console& console) {
    console.moveTo(5, 2);
    console.setColors(kLightMagenta, kBlack);
    console.writeLine(kTopLeft + repeated(kHorizontal, 20) + " GRAPHIC(S) " +
                      repeated(kHorizontal, 20) + kTopRight);
}

void drawFrameBottom(Console& console, int depth) {
    console.moveTo(depth + 6, 2);
    console.setColors(kLightMagenta, kBlack);
    console.writeLine(kBottomLeft + repeated(kHorizontal, 52) + kBottomRight);
}

void drawSideBorders(Console& console, int row) {
    console.setColors(kLightMagenta, kBlack);
    console.moveTo(row, 2);
    console.write(std::string(1, kVertical));
    console.moveTo(row, 55);
    console.write(std::string(1, kVertical));
}

}  // namespace

void drawEntry(const ProgramState& state, Console& console, int number, int row, int column,
               Look look) {
    const std::string& name = state.entries.name(number);
    console.moveTo(row, column);
    if (look == Look::Highlighted) {
        console.setColors(kBlue, kLightGrey);
    } else {
        console.setColors(isPicture(name) ? kBrightWhite : kDarkGrey, kBlack);
    }
    console.writeLine(displayText(name));
}

Stage redraw(ProgramState& state, Console& console) {
    // Every way in leaves a black background, so the cleared screen is black.
    console.clearScreen();
    drawTitleBar(console);
    drawMenuBar(console);
    drawPathLine(state, console);
    drawFrameTop(console);

    const int count = state.entries.count;
    const int depth = std::min(count, kColumnDepth);
    drawFrameBottom(console, depth);

    // Columns go first, second, third, so a long text is covered by the next column's text.
    for (int number = 1; number <= depth; ++number) {
        drawSideBorders(console, number + 5);
        drawEntry(state, console, number, number + 5, 5, Look::Normal);
    }
    for (int number = 16; number <= std::min(count, 30); ++number) {
        drawEntry(state, console, number, number - 10, 20, Look::Normal);
    }
    for (int number = 31; number <= std::min(count, kShownEntries); ++number) {
        drawEntry(state, console, number, number - 25, 35, Look::Normal);
    }

    state.cursor = SelectionCursor{.index = 1, .column = 5, .row = 1};
    return Stage::Panel;
}

Stage panel(Console& console) {
    console.moveTo(5, 60);
    console.setColors(kYellow, kBlack);
    console.writeLine("PREVIEW");

    console.moveTo(6, 57);
    console.writeLine(kTopLeft + repeated(kHorizontal, 11) + kTopRight);

    int row = 7;
    for (const char* label : kPanelLabels) {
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
