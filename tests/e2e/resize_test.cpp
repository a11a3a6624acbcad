// SPDX-License-Identifier: MIT
// The terminal resized while the program runs, and too small for the screen: the notice, its
// way out, and the same screen once there is room again.

#include <gtest/gtest.h>
#include <termios.h>

#include <csignal>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "core/messages.hpp"
#include "e2e/demo_root.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using cases::screenPicture;
using demo_root::browserShown;
using demo_root::kPressAnyKey;
using demo_root::onDrive;
using demo_root::rootBrowserShown;

constexpr CellColors kDirectory{8, 0};

// The notice of a terminal that is too small: the size needed, the size it has, the way out.
std::string noticeFor(int columns, int rows) {
    return std::string(messages::kTerminalTooSmall) + "\n" +
           messages::terminalSizeNow(columns, rows) + "\n" +
           std::string(messages::kTerminalTooSmallWayOut) + "\n";
}

bool noticeShown(const PtySession& session, int columns, int rows) {
    std::string lines;
    for (int row = 1; row <= 3; ++row) {
        std::string line = session.rowText(row);
        lines += line.erase(line.find_last_not_of(' ') + 1) + "\n";
    }
    return lines == noticeFor(columns, rows);
}

// Keys typed at the notice other than its way out do nothing, then or after: the browser comes
// back as soon as the terminal is large enough, with the highlight where it was.
TEST(Resize, SmallTerminalShowsNoticeAndCarriesOnOnceEnlarged) {
    DemoDrive drive;
    PtySession session(onDrive(drive.root()));
    if (!session.callsVisible()) {
        GTEST_SKIP() << "/proc does not show the program's calls here";
    }
    ASSERT_TRUE(session.waitFor([&] { return browserShown(session); }));
    session.resize(20, 70);
    ASSERT_TRUE(session.waitFor([&] { return noticeShown(session, 70, 20); }))
        << session.screenText();
    const std::uint64_t readBefore = session.bytesReadByProgram();
    session.pressKey(VTERM_KEY_DOWN);
    session.typeCharacter('x');
    // Both read (four bytes) and nothing done with them.
    ASSERT_TRUE(session.waitFor([&] {
        return session.bytesReadByProgram() >= readBefore + 4 && session.restsAtKeyWait();
    }));
    EXPECT_TRUE(noticeShown(session, 70, 20)) << session.screenText();
    session.resize(30, 100);
    ASSERT_TRUE(session.waitFor([&] { return browserShown(session); })) << session.screenText();
    ASSERT_TRUE(session.waitFor([&] { return session.restsAtKeyWait(); }));
    session.drainOutput();
    EXPECT_EQ(session.colorsAt(7, 5), kDirectory)
        << "a key typed at the notice moved the highlight";
    EXPECT_EQ(session.textAt(5, 2, 1), "╔");
    EXPECT_EQ(session.textAt(1, 81, 20), std::string(20, ' '));
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
}

struct WayOut {
    const char* name;
    std::string_view bytes;
};

void PrintTo(const WayOut& wayOut, std::ostream* out) {
    *out << wayOut.name;
}

class NoticeWayOut : public ::testing::TestWithParam<WayOut> {};

// In xterm's default size, 80 x 24: the notice, and each of its keys ends the program with the
// terminal given back, status 1 and the reason on standard error.
TEST_P(NoticeWayOut, LeavesWithStatusOne) {
    DemoDrive drive;
    LaunchOptions options = onDrive(drive.root());
    options.rows = 24;
    PtySession session(options);
    ASSERT_TRUE(session.waitFor([&] { return noticeShown(session, 80, 24); }))
        << session.screenText();
    EXPECT_EQ(session.rowText(4), std::string(80, ' '));
    session.sendBytes(GetParam().bytes);
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value()) << "still at the notice";
    EXPECT_EQ(end->exitStatus, 1);
    expectSameModes(session.initialModes(), session.terminalModes());
    EXPECT_FALSE(session.onAlternateScreen());
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_NE(session.output().find("tavro: " + messages::terminalTooSmallLeft(80, 24) + "\r\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Keys, NoticeWayOut,
                         ::testing::Values(WayOut{"Esc", "\x1b"}, WayOut{"F3", "\x1bOR"},
                                           WayOut{"CtrlC", "\x03"}, WayOut{"q", "q"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Resize, SmallerAndBackGivesTheNoticeThenTheSameBrowser) {
    DemoDrive drive;
    PtySession session(onDrive(drive.root()));
    ASSERT_TRUE(session.waitFor(
        [&] { return rootBrowserShown(session) && session.textAt(10, 69, 1) == "╝"; }));
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(7, 5) == (CellColors{1, 7}); }));
    session.drainOutput();
    const std::string before = screenPicture(session);

    session.resize(20, 60);
    const std::string_view notice = messages::kTerminalTooSmall;
    // The notice is cut to the narrower screen.
    ASSERT_TRUE(session.waitForText(1, 1, notice.substr(0, 60))) << session.screenText();
    session.resize(25, 80);
    ASSERT_TRUE(session.waitFor([&] { return screenPicture(session) == before; }))
        << session.screenText();
    // Still the same program state: the highlight is where it was, and keys work.
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
    expectSameModes(session.initialModes(), session.terminalModes());
}

// With SIGHUP ignored, the notice still watches the terminal: once it is gone the program ends
// as on a hang-up instead of waiting for a resize that cannot come.
TEST(Resize, TerminalClosedWhileTooSmallEndsTheProgram) {
    DemoDrive drive;
    LaunchOptions options = onDrive(drive.root());
    options.ignoredSignals.push_back(SIGHUP);
    PtySession session(options);
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); })) << session.screenText();
    session.resize(20, 60);
    ASSERT_TRUE(session.waitForText(1, 1, messages::kTerminalTooSmall.substr(0, 60)))
        << session.screenText();
    session.closeTerminal();
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value()) << "still waiting after its terminal was closed";
    EXPECT_EQ(end->signal, SIGHUP);
}

}  // namespace
}  // namespace tavro::e2e
