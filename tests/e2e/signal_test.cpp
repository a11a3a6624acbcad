// SPDX-License-Identifier: MIT
// Signals on each kind of screen, signals ignored, and stops: the terminal is always given back
// as it was, and taken again after a stop.

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/demo_root.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using cases::screenPicture;
using cases::screenShows;
using demo_root::kPressAnyKey;
using demo_root::onDrive;
using demo_root::rootBrowserShown;

enum class Showing { Browser, InformationPage, DrivePrompt };

const char* showingName(Showing showing) {
    switch (showing) {
        case Showing::Browser:
            return "Browser";
        case Showing::InformationPage:
            return "InformationPage";
        case Showing::DrivePrompt:
            return "DrivePrompt";
    }
    return "?";
}

// Without "SIG"; real-time signals counted from SIGRTMIN, the last one as RTMAX.
std::string signalName(int signalNumber) {
    if (signalNumber == SIGRTMAX) {
        return "RTMAX";
    }
    if (signalNumber >= SIGRTMIN && signalNumber < SIGRTMAX) {
        return "RTMIN_" + std::to_string(signalNumber - SIGRTMIN);
    }
    return sigabbrev_np(signalNumber);
}

// Those whose default action ends the process with a core because they report a fault; a
// sanitizer may take them over once the terminal is back.
bool reportsAFault(int signalNumber) {
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
        if (signalNumber == fault) {
            return true;
        }
    }
    return false;
}

// Modes as they were, the alternate screen left and the cursor shown.
void expectTerminalGivenBack(const PtySession& session) {
    expectSameModes(session.initialModes(), session.terminalModes());
    EXPECT_FALSE(session.onAlternateScreen());
    EXPECT_TRUE(session.cursorVisible());
}

struct SignalCase {
    int signalNumber;
    Showing showing;
};

void PrintTo(const SignalCase& signalCase, std::ostream* out) {
    *out << signalName(signalCase.signalNumber) << " on the " << showingName(signalCase.showing);
}

// Every signal whose default action ends the process (signal(7)), but SIGKILL and SIGXFSZ,
// which the program ignores; the first three on every kind of screen.
std::vector<SignalCase> endingSignals() {
    std::vector<SignalCase> cases;
    for (int signalNumber : {SIGTERM, SIGHUP, SIGQUIT}) {
        for (Showing showing : {Showing::Browser, Showing::InformationPage, Showing::DrivePrompt}) {
            cases.push_back({signalNumber, showing});
        }
    }
    std::vector<int> others{SIGINT,  SIGUSR1, SIGUSR2,  SIGALRM,      SIGPIPE, SIGXCPU, SIGVTALRM,
                            SIGPROF, SIGIO,   SIGTRAP,  SIGSYS,       SIGSEGV, SIGBUS,  SIGFPE,
                            SIGILL,  SIGABRT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
#ifdef SIGSTKFLT
    others.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    others.push_back(SIGPWR);
#endif
    for (int signalNumber : others) {
        cases.push_back({signalNumber, Showing::Browser});
    }
    return cases;
}

class SignalWhileShowing : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalWhileShowing, RestoresTheTerminalAndDiesByTheSignal) {
    const SignalCase& signalCase = GetParam();
    DemoDrive drive;
    PtySession session(onDrive(drive.root()));
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); })) << session.screenText();
    ASSERT_TRUE(session.onAlternateScreen());
    ASSERT_FALSE(session.cursorVisible());
    if (signalCase.showing == Showing::InformationPage) {
        session.pressFunctionKey(1);
        ASSERT_TRUE(session.waitFor([&] {
            return session.textAt(2, 35, 10) == "TAVRO V1.0" &&
                   session.textAt(23, 32, kPressAnyKey.size()) == kPressAnyKey;
        })) << session.screenText();
    } else if (signalCase.showing == Showing::DrivePrompt) {
        session.pressFunctionKey(2);
        ASSERT_TRUE(session.waitForText(1, 1, "NEW DRIVE (A, B, C ...) ?")) << session.screenText();
    }
    session.sendSignal(signalCase.signalNumber);
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    expectTerminalGivenBack(session);
    if (reportsAFault(signalCase.signalNumber) && end->signal != signalCase.signalNumber) {
        // A sanitizer took the signal over after the restore; its report is on the screen.
        EXPECT_TRUE(end->signal.has_value() || end->exitStatus.value_or(0) != 0);
        return;
    }
    EXPECT_EQ(end->signal, signalCase.signalNumber);
    // Back on the screen the shell had, which was empty.
    EXPECT_EQ(session.screenText(), std::string(24, '\n'));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileShowing, ::testing::ValuesIn(endingSignals()),
                         [](const auto& testInfo) {
                             return signalName(testInfo.param.signalNumber) + "_" +
                                    showingName(testInfo.param.showing);
                         });

struct IgnoredCase {
    const char* name;
    int signalNumber;
    bool ignoredAtStart;
};

void PrintTo(const IgnoredCase& ignoredCase, std::ostream* out) {
    *out << ignoredCase.name;
}

class IgnoredSignal : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredSignal, LeavesTheProgramRunning) {
    const IgnoredCase& ignoredCase = GetParam();
    DemoDrive drive;
    LaunchOptions options = onDrive(drive.root());
    if (ignoredCase.ignoredAtStart) {
        options.ignoredSignals.push_back(ignoredCase.signalNumber);
    }
    PtySession session(options);
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); })) << session.screenText();
    session.sendSignal(ignoredCase.signalNumber);
    // Keys still act: the highlight moves, and F3 ends the program the regular way.
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] {
        return session.colorsAt(7, 5) == (CellColors{1, 7});
    })) << session.screenText();
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
    expectTerminalGivenBack(session);
}

// A file size limit must fail the write, which the interpreter reports as a full disk.
INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal,
                         ::testing::Values(IgnoredCase{"HupUnderNohup", SIGHUP, true},
                                           IgnoredCase{"Usr1IgnoredAtStart", SIGUSR1, true},
                                           IgnoredCase{"FileSizeLimit", SIGXFSZ, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Whether the process is stopped, from its state in /proc.
bool isStopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t afterName = text.rfind(") ");
    return afterName != std::string::npos && afterName + 2 < text.size() &&
           text[afterName + 2] == 'T';
}

class StoppedAndContinued : public ::testing::TestWithParam<int> {};

// While stopped, the shell sets its own modes and writes on the terminal; once continued, the
// program takes the terminal again and draws the whole screen as it was.
TEST_P(StoppedAndContinued, TakesTheTerminalAgainAndDrawsEverything) {
    const int stopSignal = GetParam();
    DemoDrive drive;
    LaunchOptions options = onDrive(drive.root());
    options.startedAsJob = true;
    PtySession session(options);
    ASSERT_TRUE(session.waitFor(
        [&] { return rootBrowserShown(session) && session.textAt(10, 69, 1) == "╝"; }));
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(7, 5) == (CellColors{1, 7}); }));
    session.drainOutput();
    const std::string before = screenPicture(session);
    const struct termios programModes = session.terminalModes();

    session.sendSignal(stopSignal);
    // A whole suite on few cores can hold the stop back for a while.
    ASSERT_TRUE(
        session.waitFor([&] { return isStopped(session.pid()); }, std::chrono::seconds(20)));
    if (stopSignal == SIGTSTP) {
        // SIGSTOP cannot be caught; SIGTSTP can, and the terminal is given back before the stop.
        session.drainOutput();
        expectTerminalGivenBack(session);
    }
    session.shellTakesTerminal("\r\n[1]+  Stopped                 tavro\r\n$ fg\r\n");
    ASSERT_TRUE(session.waitFor([&] { return screenShows(session, "$ fg"); }));

    session.sendSignal(SIGCONT);
    ASSERT_TRUE(session.waitFor([&] { return screenPicture(session) == before; }))
        << session.screenText();
    expectSameModes(programModes, session.terminalModes());
    EXPECT_TRUE(session.onAlternateScreen());
    EXPECT_FALSE(session.cursorVisible());
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->exitStatus, 0);
    expectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedAndContinued, ::testing::Values(SIGSTOP, SIGTSTP),
                         [](const auto& testInfo) { return signalName(testInfo.param); });
}  // namespace
}  // namespace tavro::e2e
