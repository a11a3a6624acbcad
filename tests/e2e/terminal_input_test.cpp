// SPDX-License-Identifier: MIT
// What comes in from the terminal: its end, keys typed ahead of the error report, and a locale
// without UTF-8.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "core/messages.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using namespace cases;

bool rootBrowserShown(const PtySession& session) {
    return session.textAt(3, 15, 10) == "PATH = C:\\" && session.textAt(6, 5, 9) == "PICS<DIR>" &&
           session.colorsAt(6, 5) == kHighlighted;
}

// With SIGHUP ignored, the end of the terminal's input still ends the program; it does not go
// on reading nothing.
TEST(TerminalInput, EndOfInputAtTheBrowserEndsTheProgram) {
    DemoDrive drive;
    LaunchOptions options = onDrives({{'C', drive.root()}});
    options.ignoredSignals.push_back(SIGHUP);
    PtySession session(options);
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); })) << session.screenText();
    session.closeTerminal();
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value()) << "still running after its terminal was closed";
}

// Keys typed before the error report are thrown away: the report waits for a key pressed after
// it was shown.
TEST(TerminalInput, ErrorReportDropsKeysTypedAhead) {
    DemoDrive drive;
    // C:\AAAAAAAA\BBBBBBBB\CCCCCCCC\DDDDDDDD\X.RLE makes a copy line of 132 characters.
    writeFile(drive.root() / "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/X.RLE", "x");
    PtySession session(
        onDrives({{'C', drive.root()}}, drive.root() / "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD"));
    if (!session.callsVisible()) {
        GTEST_SKIP() << "/proc does not show the program's calls here";
    }
    ASSERT_TRUE(session.waitFor([&] { return session.textAt(8, 5, 1) == "X"; }))
        << session.screenText();
    // Down, Down, Enter and then two keys, all in one write.
    session.sendBytes("\x1b[B\x1b[B\rab");
    ASSERT_TRUE(session.waitFor([&] {
        return session.screenText().find(messages::kHitAnyKey) != std::string::npos;
    })) << session.screenText();
    EXPECT_TRUE(session.waitFor([&] { return session.restsAtKeyWait(); }))
        << "a key typed ahead ended the report";
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value() && end->exitStatus.has_value());
    EXPECT_EQ(*end->exitStatus, 1);
}

// Under the C locale the program falls back to C.UTF-8 for the terminal, so the frames are
// still drawn with their line characters.
TEST(TerminalInput, FramesAreDrawnUnderTheCLocale) {
    DemoDrive drive;
    LaunchOptions options = onDrives({{'C', drive.root()}});
    options.environment["LC_ALL"] = "C";
    PtySession session(options);
    // The panel's last corner is the last cell of the frame drawn.
    ASSERT_TRUE(session.waitFor([&] {
        return rootBrowserShown(session) && session.textAt(10, 69, 1) == "╝";
    })) << session.screenText();
    EXPECT_EQ(session.textAt(5, 2, 1), "╔") << session.screenText();
    EXPECT_EQ(session.textAt(6, 2, 1), "║");
    EXPECT_EQ(session.textAt(6, 57, 1), "╔");
    session.pressFunctionKey(3);
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

}  // namespace
}  // namespace tavro::e2e
