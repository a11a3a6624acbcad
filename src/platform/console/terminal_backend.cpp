// SPDX-License-Identifier: MIT
#include "platform/console/terminal_backend.hpp"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/key_texts.hpp"
#include "core/messages.hpp"
#include "core/text.hpp"
#include "platform/console/codepage437.hpp"
#include "platform/console/size_notice.hpp"
#include "platform/console/terminal_signals.hpp"
#include "platform/console/terminal_type.hpp"

// term.h defines these as macros for terminfo capabilities; they clash with ordinary names.
#undef lines
#undef columns

namespace tavro {

namespace {

// One line on standard error under the program's own name; the terminal type is anyone's
// choice, so its control bytes are shown escaped.
void sayOnStandardError(std::string_view text) {
    const std::string line =
        std::string(program_invocation_short_name) + ": " + printable(text) + "\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

// The keys that leave the notice asking for a larger terminal.
bool leavesTheNotice(const std::string& key) {
    return key == keys::kEscape || key == keys::kF3 || key == "\x03" || key == "q" || key == "Q";
}

// Writes all of `length` bytes, going on after a signal or a full pty; gives up on an error
// (a terminal that is gone shows at the next key read).
void writeAll(int descriptor, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(descriptor, bytes, length);
        if (written > 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EAGAIN) {
            struct pollfd ready {
                descriptor, POLLOUT, 0
            };
            poll(&ready, 1, -1);
        } else if (written < 0 && errno != EINTR) {
            return;
        }
    }
}

void chooseUtf8Locale() {
    std::setlocale(LC_ALL, "");
    // Without a UTF-8 codeset ncursesw shows every frame character as a blank.
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr ||
        (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "utf8") != 0)) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

}  // namespace

bool TerminalBackend::typeUsable() {
    return chooseTerminalType().usable;
}

Expected<std::unique_ptr<TerminalBackend>> TerminalBackend::start() {
    std::unique_ptr<TerminalBackend> backend(new TerminalBackend());
    Status status = backend->setUp();
    if (!status) {
        return status.failure();
    }
    return backend;
}

Status TerminalBackend::setUp() {
    chooseUtf8Locale();
    if (tcgetattr(STDIN_FILENO, &gSavedModes) != 0) {
        return PlatformFailure{std::string(messages::kTerminalUnusable),
                               std::string("standard input: ") + std::strerror(errno)};
    }
    if (pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        return PlatformFailure{std::string(messages::kTerminalUnusable),
                               std::string("pipe: ") + std::strerror(errno)};
    }
    // Before ncurses, so that it finds them taken and installs none of its own to replace.
    takeSignals();
    input_.setWakeDescriptor(gWakePipe[0]);
    openFrameDescriptors();
    // The terminal type is looked up on its own first: a newterm that fails on an unknown type
    // leaks what it had set up.
    const ChosenType chosen = chooseTerminalType();
    if (chosen.usable) {
        if (!chosen.fallback.empty()) {
            // Before the screen is taken: it stays on the terminal's own screen.
            sayOnStandardError(chosen.note);
        }
        screen_ =
            newterm(chosen.fallback.empty() ? nullptr : chosen.fallback.c_str(), stdout, stdin);
    }
    if (screen_ == nullptr) {
        giveSignalsBack();
        // A termination signal that came meanwhile ends the program as it would have before.
        if (gTerminationSignal != 0) {
            raise(gTerminationSignal);
            gTerminationSignal = 0;
        }
        close(gWakePipe[0]);
        close(gWakePipe[1]);
        gWakePipe[0] = gWakePipe[1] = -1;
        closeFrameDescriptors();
        return PlatformFailure{
            std::string(messages::kTerminalUnusable),
            chosen.usable ? "TERM=" + std::string(std::getenv("TERM")) : chosen.note};
    }
    set_term(screen_);
    active_ = true;
    takeScreen();

    // Terminals without an alternate screen (the Linux console) keep the last frame after
    // exit, so the screen is cleared on the way out.
    hasAlternateScreen_ = !capability("smcup").empty();
    prepareRestoreBytes(hasAlternateScreen_);
    gRestoreArmed = 1;

    // The size may have changed between the shell's last look and ours. Only the notice of a
    // small terminal is shown now: the first frame clears the terminal itself.
    takeNewSize(false);
    return Success{};
}

void TerminalBackend::takeScreen() {
    raw();  // Ctrl-C arrives as character 3
    noecho();
    nonl();
    curs_set(0);
    // The cursor is never shown, so ncurses need not move it back after each update.
    leaveok(stdscr, TRUE);
    // ncurses would look at the input while it updates and leave the rest of a frame for a
    // later refresh when a key waits. The keys are read here, typed ahead on purpose; every
    // frame goes out whole, from its one refresh.
    typeahead(-1);
    // NO_COLOR asks for attributes alone, as a monochrome terminal shows the screen.
    const char* noColor = std::getenv("NO_COLOR");
    const bool colours = has_colors() && (noColor == nullptr || *noColor == '\0');
    if (colours) {
        start_color();
        // Pair 0, and so every erased cell, is grey on black whatever the terminal's theme.
        assume_default_colors(7, 0);
    }
    depth_ = colorDepthFor(colours, COLORS, COLOR_PAIRS);
    // Each pair is made when a cell first needs it: a screen uses a handful of the 128.
    pairsMade_.reset();

    // The keys are read straight from the terminal, so the kernel must not turn Enter into 10.
    struct termios modes {};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }
}

TerminalBackend::~TerminalBackend() {
    shutdown();
}

void TerminalBackend::shutdown() {
    if (!active_) {
        return;
    }
    active_ = false;
    gRestoreArmed = 0;
    {
        const FrameWrite writing;
        endwin();
        if (!hasAlternateScreen_) {
            putp(capability("clear").data());
        }
        std::fflush(stdout);
    }
    giveSignalsBack();
    delscreen(screen_);
    screen_ = nullptr;
    close(gWakePipe[0]);
    close(gWakePipe[1]);
    gWakePipe[0] = gWakePipe[1] = -1;
    closeFrameDescriptors();
    gTerminationSignal = 0;
    gResizePending = 0;
    gResumePending = 0;
}

void TerminalBackend::present(const ScreenCells& cells) {
    wanted_ = cells;
    if (!active_ || tooSmall_) {
        return;
    }
    bool changed = false;
    for (std::size_t index = 0; index < wanted_.size(); ++index) {
        if (wanted_[index] != shown_[index]) {
            drawCell(index, wanted_[index]);
            changed = true;
        }
    }
    shown_ = wanted_;
    if (changed) {
        refreshInOneWrite();
    }
}

// The terminal for the restore; standard output is lent to the frame being gathered.
void TerminalBackend::openFrameDescriptors() {
    gTerminal = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
}

void TerminalBackend::closeFrameDescriptors() {
    if (gTerminal >= 0) {
        close(gTerminal);
        gTerminal = -1;
    }
}

// ncurses sends what it has gathered at every cursor move, so one refresh would reach the
// terminal in a write for each stretch of changed cells (19 for the first browser frame), and
// a terminal or an ssh link may show the frame half drawn between them. The frame is gathered
// instead and goes to the terminal in one write. Only the drawing goes this way: the first
// refresh after endwin sets the terminal's modes again and needs the terminal itself.
void TerminalBackend::refreshInOneWrite() {
    const FrameWrite writing;
    if (isendwin() || gTerminal < 0 || !gatherer_.begin(STDOUT_FILENO)) {
        refresh();
        return;
    }
    refresh();
    const std::string& frame = gatherer_.end(STDOUT_FILENO, gTerminal);
    writeAll(STDOUT_FILENO, frame.data(), frame.size());
}

void TerminalBackend::drawCell(std::size_t index, const Cell& cell) {
    const CellLook look = cellLookFor(cell.foreground & 15, cell.background & 7, depth_);
    // Pair 0 is the terminal's own, set by assume_default_colors.
    if (look.pair > 0 && !pairsMade_.test(static_cast<std::size_t>(look.pair))) {
        const PairColors colors = pairColors(look.pair, depth_);
        init_pair(static_cast<short>(look.pair), static_cast<short>(colors.foreground),
                  static_cast<short>(colors.background));
        pairsMade_.set(static_cast<std::size_t>(look.pair));
    }
    attr_t attributes = A_NORMAL;
    if (look.bold) {
        attributes |= A_BOLD;
    }
    if (look.reverse) {
        attributes |= A_REVERSE;
    }
    wchar_t text[2] = {static_cast<wchar_t>(unicodeFromCp437(cell.character)), L'\0'};
    cchar_t shape{};
    if (setcchar(&shape, text, attributes, static_cast<short>(look.pair), nullptr) != OK) {
        text[0] = L'?';
        setcchar(&shape, text, attributes, static_cast<short>(look.pair), nullptr);
    }
    const int row = static_cast<int>(index) / kScreenColumns;
    const int column = static_cast<int>(index) % kScreenColumns;
    // Writing the bottom right cell reports ERR (the cursor cannot advance) but draws it.
    mvadd_wch(row, column, &shape);
}

void TerminalBackend::takeNewSize(bool showNow) {
    gResizePending = 0;
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
    layOut(showNow);
}

void TerminalBackend::layOut(bool showNow) {
    tooSmall_ = LINES < kScreenRows || COLS < kScreenColumns;
    erase();
    if (tooSmall_) {
        int row = 0;
        for (const std::string& line : sizeNoticeLines(COLS, LINES)) {
            mvaddnstr(row++, 0, line.c_str(), COLS);
        }
    } else {
        // erase() has left every cell blank, which is how a cell of its own draws.
        for (std::size_t index = 0; index < wanted_.size(); ++index) {
            if (wanted_[index] != Cell{}) {
                drawCell(index, wanted_[index]);
            }
        }
        shown_ = wanted_;
    }
    // The terminal may have reflowed or dropped what it showed: draw every cell again.
    clearok(curscr, TRUE);
    if (showNow || tooSmall_) {
        refreshInOneWrite();
    }
}

void TerminalBackend::handleEvents() {
    if (gTerminationSignal != 0) {
        endBySignal(gTerminationSignal);
    }
    if (gResumePending != 0) {
        resume();
    } else if (gResizePending != 0) {
        takeNewSize();
    }
}

void TerminalBackend::resume() {
    gResumePending = 0;
    // Continued in the background (bg): the terminal stays the shell's until fg continues the
    // program again. Taking it now would only stop the program on SIGTTOU.
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        return;
    }
    // ncurses' picture of the terminal is out of date: the modes, the alternate screen, the
    // cursor and what the screen shows may all have changed. Leaving makes it forget them; the
    // refresh in takeNewSize then sets the program's modes, enters the alternate screen, hides
    // the cursor and draws every cell, at the size the terminal may have taken meanwhile.
    endwin();
    takeNewSize();
}

void TerminalBackend::leaveAtTheNotice() {
    const int width = COLS;
    const int height = LINES;
    shutdown();
    sayOnStandardError(messages::terminalTooSmallLeft(width, height));
    // As at a termination signal: nothing is being written while a key is awaited.
    std::_Exit(1);
}

void TerminalBackend::endBySignal(int signalNumber) {
    dropUnreadOutput();
    shutdown();
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    // Only reached if the signal is blocked: end the same way a shell would report it.
    std::_Exit(128 + signalNumber);
}

std::string TerminalBackend::nextKey(bool block) {
    for (;;) {
        handleEvents();
        KeyDecoder& decoder = input_.decoder();
        // The notice that asks for a larger terminal takes the keys typed at it: its way out,
        // or nothing, for they were not meant for the screen behind it.
        while (tooSmall_ && decoder.hasKey()) {
            if (leavesTheNotice(decoder.takeKey())) {
                leaveAtTheNotice();
            }
        }
        if (decoder.hasKey()) {
            return decoder.takeKey();
        }
        int timeout = block ? -1 : 0;
        if (decoder.pending()) {
            timeout = kEscapeDelayMilliseconds;
        }
        const KeyInput::Wait waited = input_.wait(timeout, true);
        if (waited == KeyInput::Wait::Ended) {
            // End of input or an I/O error: the terminal is gone, as after a hang-up, even with
            // SIGHUP ignored.
            endBySignal(SIGHUP);
        }
        if (waited == KeyInput::Wait::TimedOut) {
            if (decoder.pending()) {
                decoder.flush();
            } else {
                return "";
            }
        }
    }
}

std::string TerminalBackend::pollKey() {
    return nextKey(false);
}

std::string TerminalBackend::heldKey() {
    KeyDecoder& decoder = input_.decoder();
    // While the notice asks for a larger terminal no key is given, as in nextKey.
    if (tooSmall_ || !decoder.hasKey()) {
        return "";
    }
    return decoder.takeKey();
}

std::string TerminalBackend::waitKey() {
    return nextKey(true);
}

void TerminalBackend::discardKeys() {
    tcflush(STDIN_FILENO, TCIFLUSH);
    input_.decoder().clear();
}

void TerminalBackend::beep() {
    if (active_) {
        ::beep();
    }
}

}  // namespace tavro
