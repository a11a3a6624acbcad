// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>

#include "core/messages.hpp"
#include "e2e/demo_root.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/plain_run.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using demo_root::browserShown;

constexpr std::string_view kPressAnyKey = "<PRESS ANY KEY>";
constexpr CellColors kHighlighted{1, 7};
constexpr CellColors kDirectory{8, 0};

LaunchOptions onDemoDrive(const DemoDrive& drive, const std::string& term = "xterm-256color") {
    LaunchOptions options;
    options.term = term;
    options.workingDirectory = drive.root();
    options.environment["TAVRO_DRIVE_C"] = drive.root().string();
    return options;
}

// Runs the program with standard input from /dev/null or a pty, and standard output and error
// into pipes.
PlainRun runWithoutTerminal(bool inputIsTerminal) {
    int outPipe[2];
    int errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    int master = -1;
    int input = -1;
    if (inputIsTerminal) {
        EXPECT_EQ(openpty(&master, &input, nullptr, nullptr, nullptr), 0);
    } else {
        input = open("/dev/null", O_RDONLY);
    }
    const std::string program = programPath().string();
    const pid_t child = fork();
    if (child == 0) {
        dup2(input, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    close(input);
    const PlainRun run = collectRun(child, outPipe[0], errPipe[0]);
    if (master >= 0) {
        close(master);
    }
    return run;
}

TEST(Startup, RefusesWithoutTerminalOnInputOrOutput) {
    const std::string expected = "tavro: " + std::string(messages::kNotATerminal) + "\n";
    for (bool inputIsTerminal : {false, true}) {
        const PlainRun run = runWithoutTerminal(inputIsTerminal);
        EXPECT_EQ(run.status, 1) << "input is a terminal: " << inputIsTerminal;
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(run.out, "");
    }
}

// One run per terminal type: 16 colours, 8 colours with bold for bright, and the Linux console
// (no alternate screen, so the program clears the screen itself on the way out).
class BrowseAndQuit : public ::testing::TestWithParam<std::string> {};

TEST_P(BrowseAndQuit, ShowsBrowserInItsColoursAndEndsWithStatusZero) {
    DemoDrive drive;
    PtySession session(onDemoDrive(drive, GetParam()));
    ASSERT_TRUE(session.waitFor([&] { return browserShown(session); })) << session.screenText();
    EXPECT_EQ(session.colorsAt(1, 32), kHighlighted);
    EXPECT_EQ(session.colorsAt(1, 80), (CellColors{7, 0}));
    EXPECT_EQ(session.colorsAt(7, 5), kDirectory);
    EXPECT_EQ(session.textAt(5, 2, 1), "╔");
    EXPECT_EQ(session.colorsAt(5, 2), (CellColors{13, 0}));
    EXPECT_EQ(session.colorsAt(5, 60), (CellColors{14, 0}));

    // Ctrl-C is a key like any other, not an interrupt.
    session.typeCharacter('c', VTERM_MOD_CTRL);
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    EXPECT_TRUE(session.running());
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
    EXPECT_EQ(session.screenText(), std::string(24, '\n'));
    expectSameModes(session.initialModes(), session.terminalModes());
}

INSTANTIATE_TEST_SUITE_P(TerminalTypes, BrowseAndQuit,
                         ::testing::Values("xterm-256color", "xterm", "linux"),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param;
                             for (char& character : name) {
                                 if (character == '-') {
                                     character = '_';
                                 }
                             }
                             return name;
                         });

// F3 as other terminal types send it, while TERM says xterm: none of them may be taken for Esc.
class ForeignF3 : public ::testing::TestWithParam<std::string> {};

TEST_P(ForeignF3, ReachesTheQuitPrompt) {
    DemoDrive drive;
    PtySession session(onDemoDrive(drive, "xterm"));
    ASSERT_TRUE(session.waitFor([&] { return browserShown(session); }));
    session.sendBytes(GetParam());
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.sendBytes("\r");
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ForeignF3, ::testing::Values("\x1bOR", "\x1b[13~", "\x1b[[C"));

TEST(Keys, EnterOpensTheHighlightedFolder) {
    DemoDrive drive;
    PtySession session(onDemoDrive(drive));
    ASSERT_TRUE(session.waitFor([&] { return browserShown(session); }));
    session.pressKey(VTERM_KEY_ENTER);
    EXPECT_TRUE(session.waitForText(3, 15, "PATH = C:\\PICS\\")) << session.screenText();
}

// Killed while the browser shows, the program still leaves the terminal's modes and screen as it
// found them, then dies by the same signal. The Linux console has no alternate screen, so there
// the program clears the screen itself.
struct SignalCase {
    int signalNumber;
    const char* term;
};

void PrintTo(const SignalCase& signalCase, std::ostream* out) {
    *out << sigabbrev_np(signalCase.signalNumber) << " on " << signalCase.term;
}

class EndedBySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndedBySignal, RestoresTerminalModes) {
    const int signalNumber = GetParam().signalNumber;
    DemoDrive drive;
    PtySession session(onDemoDrive(drive, GetParam().term));
    ASSERT_TRUE(session.waitFor([&] { return browserShown(session); }));
    session.sendSignal(signalNumber);
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    expectSameModes(session.initialModes(), session.terminalModes());
    const bool crash = signalNumber == SIGSEGV || signalNumber == SIGABRT;
    if (crash && end->signal != signalNumber) {
        // A sanitizer took the crash over after the restore; its report is on the screen now.
        EXPECT_TRUE(end->signal.has_value() || end->exitStatus.value_or(0) != 0);
        return;
    }
    EXPECT_EQ(end->signal, signalNumber);
    EXPECT_EQ(session.screenText(), std::string(24, '\n')) << "the screen must be left as found";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndedBySignal,
    ::testing::Values(SignalCase{SIGTERM, "xterm-256color"}, SignalCase{SIGHUP, "xterm-256color"},
                      SignalCase{SIGQUIT, "xterm-256color"}, SignalCase{SIGSEGV, "xterm-256color"},
                      SignalCase{SIGABRT, "xterm-256color"}, SignalCase{SIGTERM, "linux"},
                      SignalCase{SIGSEGV, "linux"}),
    [](const auto& testInfo) {
        std::string name =
            std::string(sigabbrev_np(testInfo.param.signalNumber)) + "_" + testInfo.param.term;
        for (char& character : name) {
            if (character == '-') {
                character = '_';
            }
        }
        return name;
    });

struct RefusedTerminal {
    const char* term;
    std::string detail;
};

void PrintTo(const RefusedTerminal& refused, std::ostream* out) {
    *out << "TERM=" << refused.term;
}

class RefusedTerminalType : public ::testing::TestWithParam<RefusedTerminal> {};

TEST_P(RefusedTerminalType, EndsWithOneLine) {
    DemoDrive drive;
    PtySession session(onDemoDrive(drive, GetParam().term));
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 1);
    // All it wrote, a line longer than the terminal is wide.
    EXPECT_EQ(session.output(), "tavro: " + std::string(messages::kTerminalUnusable) + ": " +
                                    GetParam().detail + "\r\n");
}

// An unknown type of no known family, TERM not set at all, and a type without cursor
// addressing, on which every frame would be one line.
INSTANTIATE_TEST_SUITE_P(
    Startup, RefusedTerminalType,
    ::testing::Values(RefusedTerminal{"no-such-terminal",
                                      messages::terminalTypeUnknown("no-such-terminal")},
                      RefusedTerminal{"", messages::terminalTypeUnset()},
                      RefusedTerminal{"dumb", "TERM=dumb (no cursor addressing)"}),
    [](const auto& testInfo) {
        std::string name = *testInfo.param.term == '\0' ? "unset" : testInfo.param.term;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A terminal of a known family whose description is not installed (foot's, from foot-terminfo,
// and an xterm of 16 colours) is drawn with a description of the base set, after one line on
// standard error that names the package to install.
TEST(Startup, TerminalWithoutItsDescriptionFallsBackWithANote) {
    for (const auto& [term, package, fallback] :
         {std::tuple{"foot-made-up", "foot-terminfo", "xterm-256color"},
          std::tuple{"xterm-made-up-16color", "ncurses-term", "xterm"}}) {
        DemoDrive drive;
        PtySession session(onDemoDrive(drive, term));
        ASSERT_TRUE(session.waitFor([&] { return browserShown(session); })) << session.screenText();
        EXPECT_EQ(session.colorsAt(1, 32), kHighlighted) << term;
        EXPECT_EQ(session.colorsAt(5, 2), (CellColors{13, 0})) << term;
        session.pressFunctionKey(3);
        ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
        session.typeCharacter('x');
        const auto end = session.waitExit();
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->exitStatus, 0);
        // Said first, before the screen was taken: it stays on the terminal's own screen.
        EXPECT_TRUE(session.output().starts_with(
            "tavro: " + messages::terminalFallbackNote(term, package, fallback) + "\r\n"))
            << session.output().substr(0, 200);
        EXPECT_NE(session.screenText().find("drawing as " + std::string(fallback)),
                  std::string::npos);
    }
}

// The error report shows in the program's screen; once the terminal is back, the same message
// with the host's reason is on the shell's screen.
TEST(Startup, FailureIsRepeatedOnStderrAfterTheRestore) {
    DemoDrive drive;
    std::filesystem::create_directory(drive.root() / "FILES.DAT");
    PtySession session(onDemoDrive(drive));
    ASSERT_TRUE(session.waitFor([&] {
        return session.screenText().find(messages::kHitAnyKey) != std::string::npos;
    })) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 1);
    const std::string expected = "tavro: " + std::string(messages::kFileNotFound) + ": ";
    EXPECT_EQ(session.rowText(1).substr(0, expected.size()), expected) << session.screenText();
    EXPECT_EQ(session.rowText(2).find_first_not_of(' '), std::string::npos);
    expectSameModes(session.initialModes(), session.terminalModes());
}

// Ticks of processor time the process has used.
long processorTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long userTicks = 0;
    long systemTicks = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int number = 3; number <= 13; ++number) {
        fields >> field;
    }
    fields >> userTicks >> systemTicks;
    return userTicks + systemTicks;
}

TEST(Idle, WaitingForAKeyUsesNoProcessorTime) {
    DemoDrive drive;
    PtySession session(onDemoDrive(drive));
    ASSERT_TRUE(session.waitFor([&] { return browserShown(session); }));
    const long before = processorTicks(session.pid());
    // Half a second in which nothing may happen: a spinning wait would use about 50 ticks.
    EXPECT_FALSE(session.waitFor([] { return false; }, 500ms));
    EXPECT_LE(processorTicks(session.pid()) - before, 2);
    EXPECT_TRUE(browserShown(session));
}

TEST(WireBytes, OneDownKeyRewritesOnlyTheTwoEntries) {
    DemoDrive drive;
    PtySession session(onDemoDrive(drive));
    // The frame is complete once the panel's last corner, the last cell drawn, is there.
    ASSERT_TRUE(
        session.waitFor([&] { return browserShown(session) && session.textAt(10, 69, 1) == "╝"; }));
    session.drainOutput();
    const std::size_t firstFrame = session.bytesReceived();
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] {
        return session.colorsAt(7, 5) == kHighlighted && session.colorsAt(6, 5) == kDirectory;
    }));
    session.drainOutput();
    const std::size_t downKey = session.bytesReceived() - firstFrame;
    std::cout << "bytes for the first frame: " << firstFrame << ", for one Down key: " << downKey
              << "\n";
    RecordProperty("first_frame_bytes", static_cast<int>(firstFrame));
    RecordProperty("down_key_bytes", static_cast<int>(downKey));
    EXPECT_LT(firstFrame, 2000u);
    EXPECT_LT(downKey, 200u);
}

}  // namespace
}  // namespace tavro::e2e
