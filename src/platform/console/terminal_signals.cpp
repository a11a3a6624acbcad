// SPDX-License-Identifier: MIT
#include "platform/console/terminal_signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "platform/console/terminal_type.hpp"

namespace tavro {

// Everything the signal handlers touch (see the header).
int gWakePipe[2] = {-1, -1};
int gTerminal = -1;
volatile std::sig_atomic_t gTerminationSignal = 0;
volatile std::sig_atomic_t gResizePending = 0;
volatile std::sig_atomic_t gResumePending = 0;
volatile std::sig_atomic_t gRestoreArmed = 0;
struct termios gSavedModes {};

namespace {

// Set while a frame or the restore is written: a terminal that is not being read can hold that
// write up for good, so a termination signal then ends the program from its handler.
volatile std::sig_atomic_t gWritingFrame = 0;
std::array<char, 512> gRestoreBytes{};
std::size_t gRestoreLength = 0;
std::array<struct sigaction, NSIG> gOriginalActions{};

enum class Reaction {
    // The default action ends the process: the key wait sees a flag and ends the program the
    // regular way, then by the same signal.
    End,
    // The default action ends the process, and the signal may come from a fault here, after
    // which the handler cannot return to the key wait: it gives the terminal back itself and
    // hands the signal to the action from before the program's (the default, or a sanitizer).
    Crash,
    // The terminal is given back before the process stops, and taken again once continued.
    Stop,
    // Continued after a stop: after SIGSTOP the shell has set its own modes and drawn over the
    // screen, so the program's modes are set and every cell is drawn again.
    Continue,
    Resize,
};

struct HandledSignal {
    int number;
    Reaction reaction;
};

// Every signal whose default action ends the process but SIGKILL, which cannot be caught; of
// those that stop it, SIGTSTP (SIGSTOP cannot be caught, and SIGTTIN and SIGTTOU stop only a
// program in the background, which does not hold the terminal); then SIGCONT and SIGWINCH.
// SIGRTMIN to SIGRTMAX end the process too; they are known only at run time.
constexpr HandledSignal kHandledSignals[] = {
    {SIGTERM, Reaction::End},     {SIGHUP, Reaction::End},    {SIGQUIT, Reaction::End},
    {SIGINT, Reaction::End},      {SIGUSR1, Reaction::End},   {SIGUSR2, Reaction::End},
    {SIGALRM, Reaction::End},     {SIGPIPE, Reaction::End},   {SIGXCPU, Reaction::End},
    {SIGXFSZ, Reaction::End},     {SIGVTALRM, Reaction::End}, {SIGPROF, Reaction::End},
    {SIGIO, Reaction::End},
#if defined(SIGPOLL) && SIGPOLL != SIGIO
    {SIGPOLL, Reaction::End},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, Reaction::End},
#endif
#ifdef SIGPWR
    {SIGPWR, Reaction::End},
#endif
#ifdef SIGEMT
    {SIGEMT, Reaction::Crash},
#endif
    {SIGSEGV, Reaction::Crash},   {SIGABRT, Reaction::Crash}, {SIGBUS, Reaction::Crash},
    {SIGFPE, Reaction::Crash},    {SIGILL, Reaction::Crash},  {SIGTRAP, Reaction::Crash},
    {SIGSYS, Reaction::Crash},    {SIGTSTP, Reaction::Stop},  {SIGCONT, Reaction::Continue},
    {SIGWINCH, Reaction::Resize},
};

template <typename Each>
void forEachHandledSignal(Each each) {
    for (const HandledSignal& handled : kHandledSignals) {
        each(handled.number, handled.reaction);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        each(number, Reaction::End);
    }
}

const struct sigaction& originalAction(int signalNumber) {
    return gOriginalActions[static_cast<std::size_t>(signalNumber)];
}

void wake() {
    if (gWakePipe[1] >= 0) {
        const char wakeByte = 0;
        [[maybe_unused]] const ssize_t written = write(gWakePipe[1], &wakeByte, 1);
    }
}

// Async-signal-safe: the bytes and the modes were prepared at start.
void giveTerminalBack() {
    [[maybe_unused]] const ssize_t written =
        write(gTerminal >= 0 ? gTerminal : STDOUT_FILENO, gRestoreBytes.data(), gRestoreLength);
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

// A termination signal while a frame is written: the write may never end, so the program ends
// here, as the key wait would have ended it. No file is being written while a frame is.
void endWhileWriting(int signalNumber) {
    dropUnreadOutput();
    giveTerminalBack();
    // Blocked until this handler returns; then the default action ends the process.
    sigaction(signalNumber, &originalAction(signalNumber), nullptr);
    raise(signalNumber);
}

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    if (signalNumber == SIGWINCH) {
        gResizePending = 1;
    } else if (signalNumber == SIGCONT) {
        gResumePending = 1;
    } else {
        gTerminationSignal = signalNumber;
        if (gWritingFrame) {
            endWhileWriting(signalNumber);
        }
    }
    wake();
    errno = savedErrno;
}

void onCrash(int signalNumber) {
    if (gRestoreArmed) {
        gRestoreArmed = 0;
        giveTerminalBack();
    }
    // The signal stays blocked until this handler returns; then the original action (the
    // default, or a sanitizer's report) takes it.
    sigaction(signalNumber, &originalAction(signalNumber), nullptr);
    raise(signalNumber);
}

// Restores at once rather than at the next key wait: a stop is expected to take effect while
// the program is busy, too.
void onStop(int signalNumber) {
    const int savedErrno = errno;
    if (gRestoreArmed) {
        giveTerminalBack();
    }
    // Stops the way the default action would, right here; SIGCONT lets raise() return.
    struct sigaction ours {};
    sigaction(signalNumber, &originalAction(signalNumber), &ours);
    sigset_t stopSignal;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, signalNumber);
    sigprocmask(SIG_UNBLOCK, &stopSignal, nullptr);
    raise(signalNumber);
    sigaction(signalNumber, &ours, nullptr);
    // Also when the stop was discarded (an orphaned process group) and no SIGCONT follows.
    gResumePending = 1;
    wake();
    errno = savedErrno;
}

struct sigaction actionFor(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal must end the wait in poll().
    action.sa_flags = 0;
    return action;
}

void restoreOriginal(int signalNumber) {
    sigaction(signalNumber, &originalAction(signalNumber), nullptr);
}

bool isDefault(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

bool isIgnored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// Installs the program's handler for a signal and keeps the disposition from before, in one
// call; where that one is to stay, it is put back.
void takeSignal(int signalNumber, Reaction reaction) {
    void (*handler)(int) = onSignal;
    if (reaction == Reaction::Crash) {
        handler = onCrash;
    } else if (reaction == Reaction::Stop) {
        handler = onStop;
    }
    const struct sigaction ours = actionFor(handler);
    struct sigaction& original = gOriginalActions[static_cast<std::size_t>(signalNumber)];
    if (sigaction(signalNumber, &ours, &original) != 0) {
        return;
    }
    bool keepOriginal = false;
    switch (reaction) {
        case Reaction::End:
        case Reaction::Stop:
            // A signal ignored by whoever started us (nohup) stays ignored, and one that
            // something in this process handles already (a profiler's SIGPROF) keeps its
            // handler.
            keepOriginal = !isDefault(original);
            break;
        case Reaction::Crash:
            keepOriginal = isIgnored(original);
            break;
        case Reaction::Continue:
        case Reaction::Resize:
            break;
    }
    if (keepOriginal) {
        restoreOriginal(signalNumber);
    }
}

// Appends a capability without its padding marks ("$<5>"), which only tputs understands.
void appendRestoreBytes(std::string_view text) {
    bool inPadding = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!inPadding && text[at] == '$' && at + 1 < text.size() && text[at + 1] == '<') {
            inPadding = true;
            continue;
        }
        if (inPadding) {
            inPadding = text[at] != '>';
            continue;
        }
        if (gRestoreLength < gRestoreBytes.size()) {
            gRestoreBytes[gRestoreLength++] = text[at];
        }
    }
}

}  // namespace

void dropUnreadOutput() {
    tcflush(gTerminal >= 0 ? gTerminal : STDOUT_FILENO, TCOFLUSH);
}

FrameWrite::FrameWrite() {
    gWritingFrame = 1;
}

FrameWrite::~FrameWrite() {
    gWritingFrame = 0;
}

void takeSignals() {
    // Every signal waits meanwhile, so that none meets our handler where the disposition from
    // before is put back: put back to SIG_IGN, a waiting signal is dropped as it would have been.
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    forEachHandledSignal(takeSignal);
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
}

void giveSignalsBack() {
    forEachHandledSignal([](int signalNumber, Reaction) { restoreOriginal(signalNumber); });
}

void prepareRestoreBytes(bool hasAlternateScreen) {
    gRestoreLength = 0;
    appendRestoreBytes(capability("sgr0"));
    if (!hasAlternateScreen) {
        appendRestoreBytes(capability("clear"));
    }
    appendRestoreBytes(capability("rmcup"));
    appendRestoreBytes(capability("cnorm"));
}

}  // namespace tavro
