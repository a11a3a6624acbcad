// SPDX-License-Identifier: MIT
#include <termcap.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"

// Each terminal type the program is used in, with its keys sent the way that terminal sends
// them and its colours read back as DOS colours (bold plus the base colour where there are only
// eight).
namespace tavro::e2e {
namespace {

constexpr std::string_view kPressAnyKey = "<PRESS ANY KEY>";
constexpr CellColors kHighlighted{1, 7};
constexpr CellColors kDirectory{8, 0};
constexpr CellColors kPicture{15, 0};

// The program does not switch the keypad to application mode, so arrows normally come as CSI;
// a terminal left in application mode by an earlier program sends SS3 instead. Both must work.
struct CursorKeys {
    const char* mode;
    std::string_view down;
    std::string_view right;
    std::string_view left;
};

constexpr CursorKeys kNormalCursor{"normal", "\x1b[B", "\x1b[C", "\x1b[D"};
constexpr CursorKeys kApplicationCursor{"application", "\x1bOB", "\x1bOC", "\x1bOD"};

struct MatrixCase {
    const char* term;
    std::string_view f1;
    std::string_view f3;
    CursorKeys cursor;
};

void PrintTo(const MatrixCase& matrixCase, std::ostream* out) {
    *out << matrixCase.term << " with " << matrixCase.cursor.mode << " cursor keys";
}

// F1 to F4 come as SS3 from the xterm family, screen and tmux; the Linux console has its own.
constexpr MatrixCase kCases[] = {
    {"xterm-256color", "\x1bOP", "\x1bOR", kNormalCursor},
    {"xterm-256color", "\x1bOP", "\x1bOR", kApplicationCursor},
    {"xterm", "\x1bOP", "\x1bOR", kNormalCursor},
    {"xterm", "\x1bOP", "\x1bOR", kApplicationCursor},
    {"xterm-16color", "\x1bOP", "\x1bOR", kNormalCursor},
    {"xterm-16color", "\x1bOP", "\x1bOR", kApplicationCursor},
    {"screen", "\x1bOP", "\x1bOR", kNormalCursor},
    {"screen", "\x1bOP", "\x1bOR", kApplicationCursor},
    {"tmux-256color", "\x1bOP", "\x1bOR", kNormalCursor},
    {"tmux-256color", "\x1bOP", "\x1bOR", kApplicationCursor},
    {"linux", "\x1b[[A", "\x1b[[C", kNormalCursor},
    {"linux", "\x1b[[A", "\x1b[[C", kApplicationCursor},
};

// Drive C of the demo with fourteen more folders: PICS is entry 1 and WINDOWS entry 16, the
// first of the second column, so Right has somewhere to go.
class WideDemoDrive : public DemoDrive {
  public:
    WideDemoDrive() {
        for (int number = 1; number <= 14; ++number) {
            const std::string name = (number < 10 ? "Q0" : "Q") + std::to_string(number);
            std::filesystem::create_directory(root() / name);
        }
    }
};

// The terminal description's own string for a key, so that the table above cannot drift from
// what the terminal type says it sends.
std::string describedKey(const char* term, const char* capability) {
    char description[4096];
    if (tgetent(description, term) != 1) {
        return "<" + std::string(term) + " unknown: install ncurses-term>";
    }
    char area[256];
    char* cursor = area;
    const char* value = tgetstr(capability, &cursor);
    return value != nullptr ? value : "<none>";
}

// Screen cells that a UTF-8 text covers: one per character, each frame character three bytes.
std::size_t cellCount(std::string_view text) {
    std::size_t cells = 0;
    for (unsigned char byte : text) {
        cells += (byte & 0xc0) != 0x80 ? 1 : 0;
    }
    return cells;
}

class TerminalMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(TerminalMatrix, ColoursAndKeysComeOutAsOnDos) {
    const MatrixCase& matrixCase = GetParam();
    ASSERT_EQ(describedKey(matrixCase.term, "k1"), matrixCase.f1);
    ASSERT_EQ(describedKey(matrixCase.term, "k3"), matrixCase.f3);

    WideDemoDrive drive;
    LaunchOptions options;
    options.term = matrixCase.term;
    options.workingDirectory = drive.root();
    options.environment["TAVRO_DRIVE_C"] = drive.root().string();
    PtySession session(options);
    // The highlight has moved once the new place shows it and the old one is restored: ncurses
    // sends rows top down, so either may arrive first.
    const auto highlightMoved = [&](int row, int column, int oldRow, int oldColumn) {
        return session.waitFor([&] {
            return session.colorsAt(row, column) == kHighlighted &&
                   session.colorsAt(oldRow, oldColumn) == kDirectory;
        });
    };

    // The panel's last corner is drawn last and lies below every cell checked here, so those
    // have arrived by then whether the frame is sent in drawing order or row by row.
    ASSERT_TRUE(session.waitFor([&] {
        return session.textAt(6, 5, 9) == "PICS<DIR>" && session.textAt(10, 69, 1) == "╝";
    })) << session.screenText();
    const struct {
        int row;
        int column;
        std::string_view text;
        CellColors colors;
    } firstFrame[] = {
        {1, 32, "TAVRO V1.2", {1, 7}},    // title bar
        {2, 2, "INFO", {1, 6}},           // an active menu field
        {2, 50, "NEXT PG.", {8, 6}},      // an inactive one
        {3, 15, "PATH = C:\\", {12, 0}},  // path line
        {5, 2, "╔", {13, 0}},             // list frame
        {6, 55, "║", {13, 0}},
        {5, 60, "PREVIEW", {14, 0}},  // panel
        {7, 62, "NOT", {6, 0}},
        {6, 5, "PICS<DIR>", kHighlighted},
        {7, 5, "Q01<DIR>", kDirectory},
        {6, 20, "WINDOWS<DIR>", kDirectory},
    };
    for (const auto& expected : firstFrame) {
        EXPECT_EQ(session.textAt(expected.row, expected.column, cellCount(expected.text)),
                  expected.text)
            << "row " << expected.row << ", column " << expected.column;
        EXPECT_EQ(session.colorsAt(expected.row, expected.column), expected.colors)
            << expected.text << " at row " << expected.row << ", column " << expected.column;
    }

    session.sendBytes(matrixCase.cursor.down);
    EXPECT_TRUE(highlightMoved(7, 5, 6, 5)) << "Down";

    session.sendBytes(matrixCase.cursor.right);
    EXPECT_TRUE(highlightMoved(6, 20, 7, 5)) << "Right";

    session.sendBytes(matrixCase.cursor.left);
    ASSERT_TRUE(highlightMoved(6, 5, 6, 20)) << "Left";

    session.sendBytes("\r");
    ASSERT_TRUE(session.waitForText(3, 15, "PATH = C:\\PICS\\")) << session.screenText();
    ASSERT_TRUE(session.waitFor([&] { return session.textAt(8, 5, 6) == "CASTLE"; }))
        << session.screenText();
    EXPECT_EQ(session.colorsAt(8, 5), kPicture);
    EXPECT_EQ(session.colorsAt(7, 5), kDirectory);

    session.sendBytes(matrixCase.f1);
    ASSERT_TRUE(session.waitForText(23, 32, kPressAnyKey)) << session.screenText();
    EXPECT_EQ(session.textAt(2, 35, 10), "TAVRO V1.0");
    EXPECT_EQ(session.colorsAt(2, 35), kPicture);
    session.sendBytes("x");
    ASSERT_TRUE(session.waitFor([&] {
        return session.textAt(3, 15, 15) == "PATH = C:\\PICS\\" &&
               session.colorsAt(6, 5) == kHighlighted && session.textAt(10, 69, 1) == "╝";
    })) << session.screenText();

    session.sendBytes(matrixCase.f3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    // Written in the restored entry's normal look: "." is a directory.
    EXPECT_EQ(session.colorsAt(18, 30), kDirectory);
    EXPECT_TRUE(session.running());
    session.sendBytes("x");
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalMatrix, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) {
                             std::string name = std::string(testInfo.param.term) + "_" +
                                                testInfo.param.cursor.mode + "_cursor";
                             for (char& character : name) {
                                 if (character == '-') {
                                     character = '_';
                                 }
                             }
                             return name;
                         });

// The root of the demo drive as the terminal shows it, every cell with its colours.
std::string rootScreen(LaunchOptions options) {
    DemoDrive drive;
    options.workingDirectory = drive.root();
    options.environment["TAVRO_DRIVE_C"] = drive.root().string();
    PtySession session(options);
    if (!session.waitFor([&] {
            return session.textAt(6, 5, 9) == "PICS<DIR>" && session.textAt(10, 69, 1) == "╝";
        })) {
        ADD_FAILURE() << "no browser:\n" << session.screenText();
    }
    session.drainOutput();
    std::string screen = cases::screenPicture(session);
    session.sendBytes("\x1bOR");
    if (!session.waitFor(
            [&] { return session.textAt(18, 30, kPressAnyKey.size()) == kPressAnyKey; })) {
        ADD_FAILURE() << "no closing prompt:\n" << session.screenText();
    }
    session.sendBytes("x");
    const auto end = session.waitExit();
    EXPECT_TRUE(end.has_value() && end->exitStatus == 0);
    return screen;
}

// NO_COLOR set to anything draws as on a monochrome terminal, attributes alone; set empty, it
// asks for nothing.
TEST(NoColor, DrawsAsOnAMonochromeTerminal) {
    LaunchOptions monochrome;
    monochrome.term = "xterm-mono";
    LaunchOptions noColor;
    noColor.environment["NO_COLOR"] = "1";
    LaunchOptions emptyNoColor;
    emptyNoColor.environment["NO_COLOR"] = "";
    const std::string mono = rootScreen(monochrome);
    EXPECT_EQ(rootScreen(noColor), mono);
    const std::string coloured = rootScreen(emptyNoColor);
    EXPECT_NE(coloured, mono);
    EXPECT_EQ(coloured, rootScreen(LaunchOptions{}));
}

}  // namespace
}  // namespace tavro::e2e
