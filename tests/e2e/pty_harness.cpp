// SPDX-License-Identifier: MIT
#include "e2e/pty_harness.hpp"

#include "e2e/drive_fixture.hpp"
#include "platform/console/codepage437.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

// Runs a program on a pseudo-terminal and plays the terminal: output from the master side goes
// through libvterm, whose screen the cases read, and keys are encoded by libvterm and written
// back. The constructor records the watched folders, forks and sets up the screen. Output is read
// in pump(), which waitFor() and waitExit() drive. reap() records the end of the program and
// closes the slave descriptor kept here, which lets pump() see the end of output. The folders are
// compared once, by waitExit() or at the latest by the destructor.
extern char** environ;

namespace tavro::e2e {

namespace {

using Clock = std::chrono::steady_clock;

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Not negative even past the deadline, since poll takes a negative timeout as no limit. Less than
// a whole millisecond left counts as 0.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// ANSI numbers colours red-green-blue from bit 0, DOS blue-green-red. Kept apart from the
// program's own conversion, so that a fault there cannot cancel itself out here.
int dosFromAnsiIndex(int index) {
    static constexpr std::array<int, 8> kDosOfAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
    // Bits 0 and 2 change places and the bright bit is carried over: 9, bright red, gives
    // kDosOfAnsi[1] | 8 = 4 | 8 = 12.
    return kDosOfAnsi[static_cast<std::size_t>(index & 7)] | (index & 8);
}

void writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            // The master does not block, so a full terminal buffer shows as EAGAIN. Wait up to a
            // second for room, then try the rest again.
            pollfd ready{descriptor, POLLOUT, 0};
            poll(&ready, 1, 1000);
        } else if (written < 0 && errno != EINTR) {
            throw systemError("write to pty");
        }
    }
}

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char first, char second) {
                          // toupper is undefined for negative values, which a plain char above 127
                          // may have.
                          return std::toupper(static_cast<unsigned char>(first)) ==
                                 std::toupper(static_cast<unsigned char>(second));
                      });
}

// Absolute, with links in the existing part resolved, so that paths compare as the kernel sees
// them.
std::filesystem::path resolvedPath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    // The path need not exist yet. When resolving fails, it is only made absolute and tidied as
    // text.
    return error ? std::filesystem::absolute(path).lexically_normal() : resolved;
}

bool liesAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& top) {
    const std::string& text = path.native();
    const std::string& prefix = top.native();
    // The character after the prefix has to be a slash, so that /tmp/ab does not lie below /tmp/a.
    // The root folder already ends in its slash.
    return text.compare(0, prefix.size(), prefix) == 0 &&
           (text.size() == prefix.size() || text[prefix.size()] == '/' || prefix == "/");
}

}  // namespace

// Field by field and without stopping at the first difference, so that one run names each group of
// modes the program left changed.
void expectSameModes(const termios& before, const termios& after) {
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    EXPECT_EQ(0, std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc));
    EXPECT_EQ(cfgetispeed(&before), cfgetispeed(&after));
    EXPECT_EQ(cfgetospeed(&before), cfgetospeed(&after));
}

std::optional<std::filesystem::path> findInPath(std::string_view name) {
    // As in a shell, a name with a slash is a path already and is not searched for; whether it
    // exists is not looked at.
    if (name.find('/') != std::string_view::npos) {
        return std::filesystem::path(name);
    }
    const char* searched = std::getenv("PATH");
    std::string_view folders = searched != nullptr ? searched : "/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        // Without a colon, substr takes all that is left. An empty entry before a colon gives the
        // bare name, looked for in the current folder.
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(0, colon)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        // With "/a:/b" the first round removes 3 characters and leaves "/b"; the second finds no
        // colon, removes the rest and so ends the loop.
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    }
    return std::nullopt;
}

bool straceWorks() {
    const std::optional<std::filesystem::path> strace = findInPath("strace");
    if (!strace) {
        return false;
    }
    // An installed strace may still be refused ptrace, in a container for example, so it is tried
    // on a command that does nothing.
    const pid_t child = ::fork();
    if (child == 0) {
        const char* arguments[] = {strace->c_str(), "-qq", "-o", "/dev/null", "true", nullptr};
        ::execv(arguments[0], const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

std::filesystem::path programPath() {
    const char* binary = std::getenv("TAVRO_BINARY");
    if (binary == nullptr || *binary == '\0') {
        throw std::runtime_error("TAVRO_BINARY is not set");
    }
    // The child changes folder before it starts the program.
    return std::filesystem::absolute(binary);
}

PtySession::PtySession(const LaunchOptions& options) {
    // The argument of value_or is evaluated in any case, so TAVRO_BINARY has to be set even when
    // the options name another program.
    const std::filesystem::path program = options.program.value_or(programPath());
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    int slave = -1;
    // The size is given at once, so the program finds it right on its first query, without a
    // SIGWINCH.
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
        throw systemError("openpty");
    }
    // Set before the modes are recorded below: the speed then belongs to the baseline, and
    // expectSameModes() does not take it for a change by the program.
    if (options.lineSpeed) {
        struct termios modes {};
        tcgetattr(slave, &modes);
        cfsetispeed(&modes, *options.lineSpeed);
        cfsetospeed(&modes, *options.lineSpeed);
        tcsetattr(slave, TCSANOW, &modes);
    }
    // Read before the child exists, so the comparison after it ends has a true baseline.
    tcgetattr(slave, &initialModes_);
    // Programs started later in the same test process must not inherit these: a stray copy of the
    // slave would hold back the end of output that pump() waits for.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // pump() reads until EAGAIN; on a blocking master it would hang there instead.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    // Everything the child needs is built before fork.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        // Names that are set anew below are left out, so that none appears twice. Drives named in
        // the outer shell go as well: a case sees just the drives it gives.
        const std::string name(variable.substr(0, variable.find('=')));
        // The locale is pinned, so that a case means the same in every shell that runs it.
        if (name.rfind("TAVRO_DRIVE_", 0) == 0 || name == "TERM" || name == "LANG" ||
            name == "LANGUAGE" || name.rfind("LC_", 0) == 0 ||
            options.environment.count(name) != 0) {
            continue;
        }
        environment.emplace_back(variable);
    }
    // With an empty term the program runs without TERM, unless the case puts one into its
    // environment.
    if (!options.term.empty()) {
        environment.push_back("TERM=" + options.term);
    }
    if (options.environment.count("LC_ALL") == 0) {
        environment.push_back("LC_ALL=C.UTF-8");
    }
    for (const auto& [name, value] : options.environment) {
        environment.push_back(name + "=" + value);
    }
    // These point into the strings of the vector, which must not grow from here on: moving a short
    // string would leave its pointer dangling.
    std::vector<char*> environmentPointers;
    for (std::string& variable : environment) {
        environmentPointers.push_back(variable.data());
    }
    environmentPointers.push_back(nullptr);
    // The folders compared after the run, as the program will find them.
    const std::filesystem::path startFolder = resolvedPath(options.workingDirectory);
    for (const auto& [name, value] : options.environment) {
        // The prefix has 12 characters, so a size of 13 admits exactly one drive letter.
        if (name.rfind("TAVRO_DRIVE_", 0) == 0 && name.size() == 13 && !value.empty()) {
            // An absolute value replaces startFolder in the join; a relative one is taken from the
            // folder the program starts in.
            const std::filesystem::path root = resolvedPath(startFolder / value);
            driveRoots_.push_back(root);
            if (name == "TAVRO_DRIVE_C") {
                driveC_ = root;
            }
        }
    }
    // Without a drive C among the options, the start folder takes its place, both for FILES.DAT
    // and as a drive root in changeAllowed().
    if (driveC_.empty()) {
        driveC_ = startFolder;
        driveRoots_.push_back(startFolder);
    }
    std::vector<std::filesystem::path> watchedRoots = driveRoots_;
    for (const std::filesystem::path& folder : options.watchedFolders) {
        watchedRoots.push_back(resolvedPath(folder));
    }
    // Two drives may share a folder, and a watched folder may be a drive too. Sorting first lets
    // unique drop the repeats, which would be reported twice.
    std::sort(watchedRoots.begin(), watchedRoots.end());
    watchedRoots.erase(std::unique(watchedRoots.begin(), watchedRoots.end()), watchedRoots.end());
    for (const std::filesystem::path& root : watchedRoots) {
        // Taken before the fork, so that even the program's first write shows as a change.
        watched_.push_back({root, folderState(root)});
    }
    for (const std::filesystem::path& change : options.expectedChanges) {
        expectedChanges_.push_back(resolvedPath(change));
    }

    std::vector<std::string> arguments;
    if (!options.launcher.empty()) {
        // execve does not search PATH, so the launcher is looked up here. Its own arguments
        // follow, then the program and the program's arguments.
        const std::optional<std::filesystem::path> launcher = findInPath(options.launcher[0]);
        if (!launcher) {
            throw std::runtime_error(options.launcher[0] + " is not in PATH");
        }
        arguments.push_back(launcher->string());
        arguments.insert(arguments.end(), options.launcher.begin() + 1, options.launcher.end());
    }
    arguments.push_back(program.string());
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argumentPointers;
    for (std::string& argument : arguments) {
        argumentPointers.push_back(argument.data());
    }
    argumentPointers.push_back(nullptr);
    const std::string folder = options.workingDirectory.string();

    // A job's session leader reports on it first the program's pid, then its wait status.
    int jobReport[2] = {-1, -1};
    // Closed on exec, so that the program does not hold the write end: should the leader die
    // early, the reader then gets an end of file instead of waiting.
    if (options.startedAsJob && pipe2(jobReport, O_CLOEXEC) != 0) {
        close(slave);
        throw systemError("pipe");
    }
    // Runs in the child only. An ignored signal stays ignored across execve. _exit leaves out the
    // exit handlers and unflushed buffers copied from the test process.
    const auto startProgram = [&] {
        for (int signalNumber : options.ignoredSignals) {
            signal(signalNumber, SIG_IGN);
        }
        execve(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
        _exit(127);
    };

    // Written before the child exists, so the bytes are already waiting in the terminal when the
    // program first looks for input.
    writeAll(master_, options.typedAhead);
    forkedAt_ = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        close(slave);
        throw systemError("fork");
    }
    if (child == 0) {
        close(master_);
        // Cases that kill the program with SIGQUIT or SIGSEGV need no core file.
        const struct rlimit noCore {};
        setrlimit(RLIMIT_CORE, &noCore);
        if (options.fileSizeLimit) {
            const struct rlimit fileSize {
                static_cast<rlim_t>(*options.fileSizeLimit),
                    static_cast<rlim_t>(*options.fileSizeLimit)
            };
            // Soft and hard limit are the same. A write that starts at the limit raises SIGXFSZ,
            // or fails with EFBIG where that signal is ignored.
            setrlimit(RLIMIT_FSIZE, &fileSize);
        }
        // login_tty starts a new session, makes the slave its controlling terminal and the three
        // standard streams, and closes the original descriptor. 126 keeps a failure here apart
        // from the 127 of a failed execve.
        if (login_tty(slave) != 0 || chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        if (!options.startedAsJob) {
            startProgram();
        }
        // The leader stays behind as a shell would, in the same session but another group. The
        // program's group is then not orphaned, and the terminal's stop signals work on it; the
        // kernel discards them for an orphaned group.
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            // A process outside the foreground that sets it is stopped by SIGTTOU otherwise.
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(STDIN_FILENO, getpgrp());
            // Back to the default before the exec, or the program would inherit the signal as
            // ignored.
            signal(SIGTTOU, SIG_DFL);
            startProgram();
        }
        // Also here, so that the group exists whichever of the two runs first.
        setpgid(job, job);
        int status = 0;
        if (write(jobReport[1], &job, sizeof job) == sizeof job) {
            // Without WUNTRACED a stopped program does not end this wait: the second report comes
            // only when the program has ended.
            while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
            }
            [[maybe_unused]] const ssize_t written = write(jobReport[1], &status, sizeof status);
        }
        _exit(0);
    }
    // Kept open here as well: the modes can be read after the program has gone, and the master
    // reports no end of output before reap() closes it.
    slave_ = slave;
    if (options.startedAsJob) {
        // With the write end closed here, the read below fails when the leader dies without
        // reporting, rather than waiting for good.
        close(jobReport[1]);
        sessionLeader_ = child;
        // Once the pid is read, the only thing left to arrive is the wait status. The pipe thus
        // becomes readable when the program ends, as a pidfd does, and the waiting code can poll
        // either kind.
        processDescriptor_ = jobReport[0];
        if (read(processDescriptor_, &pid_, sizeof pid_) != sizeof pid_) {
            throw systemError("the job's pid");
        }
    } else {
        pid_ = child;
        processDescriptor_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }

    terminal_ = vterm_new(options.rows, options.columns);
    vterm_set_utf8(terminal_, 1);
    // Brightness is computed from the bold attribute here; libvterm's own brightening is not
    // undone by SGR 22.
    vterm_state_set_bold_highbright(vterm_obtain_state(terminal_), 0);
    screen_ = vterm_obtain_screen(terminal_);
    static const VTermScreenCallbacks kCallbacks = {.damage = nullptr,
                                                    .moverect = nullptr,
                                                    .movecursor = nullptr,
                                                    .settermprop = takeTerminalProperty,
                                                    .bell = nullptr,
                                                    .resize = nullptr,
                                                    .sb_pushline = nullptr,
                                                    .sb_popline = nullptr};
    // libvterm keeps both pointers: the table is static for that reason, and the session has to
    // stay at its address.
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
    if (!end_) {
        // SIGTERM first: the program then cleans up as it would for a user, so that only a
        // program that ignores it is killed half-way through a write.
        kill(pid_, SIGTERM);
        if (!waitExit(2000ms)) {
            // SIGKILL ends a stopped program too. It is waited for before the folders are
            // compared, so that it no longer writes to them.
            kill(pid_, SIGKILL);
            // A job's session leader ends once it has seen the program end.
            waitpid(sessionLeader_ > 0 ? sessionLeader_ : pid_, nullptr, 0);
            end_ = ProcessEnd{std::nullopt, SIGKILL};
        }
    }
    // For a session whose end no waitExit() has seen; a comparison already made is not repeated.
    checkFolders();
    if (processDescriptor_ >= 0) {
        close(processDescriptor_);
    }
    if (slave_ >= 0) {
        close(slave_);
    }
    if (master_ >= 0) {
        close(master_);
    }
    vterm_free(terminal_);
}

// Static, because libvterm calls a plain function; session is the pointer registered in the
// constructor. Returning 1 accepts the property.
int PtySession::takeTerminalProperty(VTermProp property, VTermValue* value, void* session) {
    auto& self = *static_cast<PtySession*>(session);
    switch (property) {
        case VTERM_PROP_CURSORVISIBLE:
            self.cursorVisible_ = value->boolean != 0;
            break;
        case VTERM_PROP_ALTSCREEN:
            self.alternateScreen_ = value->boolean != 0;
            break;
        case VTERM_PROP_TITLE:
            self.title_ = value->string != nullptr ? value->string : "";
            break;
        default:
            break;
    }
    return 1;
}

void PtySession::sendTerminalOutput() {
    std::array<char, 4096> buffer{};
    for (;;) {
        // libvterm queues encoded keys and replies in its own buffer, which is emptied piece by
        // piece until it gives 0 bytes.
        const std::size_t count = vterm_output_read(terminal_, buffer.data(), buffer.size());
        if (count == 0) {
            return;
        }
        writeAll(master_, std::string_view(buffer.data(), count));
    }
}

void PtySession::pressKey(VTermKey key, VTermModifier modifier) {
    // The encoding follows the modes the program has set: with application cursor keys on, Up is
    // sent as ESC O A instead of ESC [ A. That is why all output so far should have been pumped
    // first.
    vterm_keyboard_key(terminal_, key, modifier);
    sendTerminalOutput();
}

void PtySession::pressFunctionKey(int number, VTermModifier modifier) {
    pressKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION_0 + number), modifier);
}

void PtySession::typeCharacter(char32_t character, VTermModifier modifier) {
    vterm_keyboard_unichar(terminal_, character, modifier);
    sendTerminalOutput();
}

void PtySession::typeText(std::string_view asciiText) {
    for (char character : asciiText) {
        // Each byte becomes one character, hence ASCII only. The cast keeps a negative char from
        // turning into a huge code point.
        typeCharacter(static_cast<unsigned char>(character));
    }
}

void PtySession::sendBytes(std::string_view bytes) {
    // Goes past libvterm, so the program gets exactly these bytes, whatever modes it has set.
    writeAll(master_, bytes);
}

// False means that the output has ended, not that nothing came: a timeout or an interrupted poll
// gives true, and the caller may try again.
bool PtySession::pump(std::chrono::milliseconds timeout) {
    if (outputClosed_) {
        return false;
    }
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
        return true;
    }
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = read(master_, buffer.data(), buffer.size());
        if (count > 0) {
            output_.append(buffer.data(), static_cast<std::size_t>(count));
            vterm_input_write(terminal_, buffer.data(), static_cast<std::size_t>(count));
            // Replies to the program's queries go back as the terminal would send them.
            sendTerminalOutput();
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            return true;
        }
        // EIO: every slave descriptor is closed, so the child has ended and all is read.
        outputClosed_ = true;
        return false;
    }
}

bool PtySession::waitFor(const std::function<bool()>& predicate,
                         std::chrono::milliseconds timeout) {
    // A condition on the process rather than its output (stopped, gone) can come true while
    // the program writes nothing: it is looked at again after each short slice too.
    constexpr int kSliceMilliseconds = 25;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Looked at before any output is read, so a condition that already holds returns at once.
        if (predicate()) {
            return true;
        }
        const int left = millisecondsLeft(deadline);
        if (left == 0 || !pump(std::chrono::milliseconds(std::min(left, kSliceMilliseconds)))) {
            // One last look, since the pump just made may have brought the output that was waited
            // for.
            return predicate();
        }
    }
}

bool PtySession::waitForText(int row, int column, std::string_view text,
                             std::chrono::milliseconds timeout) {
    // The size in bytes serves as the number of cells, so the text has to be ASCII: a box-drawing
    // character of 3 bytes would ask for 3 cells.
    return waitFor([&] { return textAt(row, column, text.size()) == text; }, timeout);
}

// Looks without waiting whether the program has ended and records how. Callers check end_ first,
// because after a true result the process is collected and the slave closed.
bool PtySession::reap() {
    int status = 0;
    if (sessionLeader_ > 0) {
        pollfd reported{processDescriptor_, POLLIN, 0};
        if (poll(&reported, 1, 0) <= 0) {
            return false;
        }
        if (read(processDescriptor_, &status, sizeof status) != sizeof status) {
            // The session leader died first; the program's end is not known.
            status = SIGKILL;
        }
        // The leader exits right after its report; collecting it leaves no zombie.
        waitpid(sessionLeader_, nullptr, 0);
    } else if (waitpid(pid_, &status, WNOHANG) != pid_) {
        return false;
    }
    ProcessEnd end;
    if (WIFEXITED(status)) {
        end.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    end_ = end;
    // Before the close below, which takes away the descriptor the modes are read through;
    // terminalModes() returns this copy afterwards.
    tcgetattr(slave_, &finalModes_);
    // Now the end of output shows as EIO on the master.
    close(slave_);
    slave_ = -1;
    return true;
}

std::optional<ProcessEnd> PtySession::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // When time runs out the result is nullopt, the program goes on and the folders are not
    // compared yet, so the call can be repeated.
    while (!end_ && !reap()) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) {
            return std::nullopt;
        }
        // Output is read while waiting, because a program that fills the terminal's buffer blocks
        // in write and would not come to its exit. After closeTerminal() the master is -1, which
        // poll skips.
        std::array<pollfd, 2> watched{{{master_, POLLIN, 0}, {processDescriptor_, POLLIN, 0}}};
        poll(watched.data(), watched.size(), left);
        if (watched[0].revents != 0) {
            pump(std::chrono::milliseconds(0));
        }
    }
    // The program may have written just before it ended. This reads up to the end of output, or to
    // the deadline if another process still holds the terminal.
    while (!outputClosed_ && millisecondsLeft(deadline) > 0) {
        pump(std::chrono::milliseconds(millisecondsLeft(deadline)));
    }
    checkFolders();
    return end_;
}

bool PtySession::changeAllowed(const std::filesystem::path& changed) const {
    // Case does not count, so files.dat in drive C's root passes as well. WIN2.COM below is
    // allowed on each drive, FILES.DAT only on this one.
    if (equalIgnoringCase(changed.native(), (driveC_ / "FILES.DAT").native())) {
        return true;
    }
    for (const std::filesystem::path& root : driveRoots_) {
        if (equalIgnoringCase(changed.native(), (root / "WINDOWS" / "WIN2.COM").native())) {
            return true;
        }
    }
    // Here case counts, and a folder covers everything below it.
    return std::any_of(
        expectedChanges_.begin(), expectedChanges_.end(),
        [&](const std::filesystem::path& expected) { return liesAtOrBelow(changed, expected); });
}

void PtySession::checkFolders() {
    if (foldersChecked_) {
        return;
    }
    foldersChecked_ = true;
    constexpr std::size_t kChangesShown = 20;
    for (const WatchedFolder& folder : watched_) {
        const FolderState after = folderState(folder.root);
        std::vector<std::string> unexpected;
        auto note = [&](const std::string& relative, const std::string& was,
                        const std::string& now) {
            if (!changeAllowed(folder.root / relative)) {
                unexpected.push_back(relative + ": " + was + " -> " + now);
            }
        };
        // The first pass finds what is gone or altered, the second what is new; neither alone sees
        // both.
        for (const auto& [relative, was] : folder.before) {
            const auto now = after.find(relative);
            if (now == after.end()) {
                note(relative, was, "gone");
            } else if (now->second != was) {
                note(relative, was, now->second);
            }
        }
        for (const auto& [relative, now] : after) {
            if (folder.before.count(relative) == 0) {
                note(relative, "absent", now);
            }
        }
        if (!unexpected.empty()) {
            std::string list;
            // Of 25 changes, 20 are listed and the last line says "... and 5 more"; the count in
            // front is the full 25.
            for (std::size_t index = 0; index < unexpected.size() && index < kChangesShown;
                 ++index) {
                list += "\n  " + unexpected[index];
            }
            if (unexpected.size() > kChangesShown) {
                list +=
                    "\n  ... and " + std::to_string(unexpected.size() - kChangesShown) + " more";
            }
            ADD_FAILURE() << unexpected.size() << " unexpected change(s) in " << folder.root
                          << list;
        }
    }
}

namespace {

// The call the process's first thread is blocked in, as /proc shows it: its number and first
// arguments; nullopt while it runs, or where /proc does not tell.
struct BlockedCall {
    long number = -1;
    std::string first;
    std::string second;
    std::string third;
};

std::optional<BlockedCall> blockedCall(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    BlockedCall call;
    // The arguments stay text as the kernel prints them, such as 0x2. For a running process the
    // file says "running", which is no number, so the read fails and the result is nullopt.
    if (!(file >> call.number >> call.first >> call.second >> call.third)) {
        return std::nullopt;
    }
    return call;
}

}  // namespace

std::uint64_t PtySession::bytesReadByProgram() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/io");
    std::string name;
    std::uint64_t value = 0;
    while (file >> name >> value) {
        // rchar counts what read calls returned, from files as well as from the terminal, so only
        // the difference between two readings tells anything. 0 also stands for a file that could
        // not be read.
        if (name == "rchar:") {
            return value;
        }
    }
    return 0;
}

bool PtySession::callsVisible() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
    std::string first;
    // Any first word will do, "running" too: the question is whether the kernel lets this process
    // read the file at all.
    return static_cast<bool>(file >> first);
}

bool PtySession::blockedInWrite() const {
    // Once the program is collected its pid may belong to another process, so /proc is not asked
    // then.
    const std::optional<BlockedCall> call = end_ ? std::nullopt : blockedCall(pid_);
    return call && call->number == SYS_write;
}

bool PtySession::restsAtKeyWait() const {
    if (end_ || slave_ < 0) {
        return false;
    }
    // poll(descriptors, 2, -1), or ppoll(descriptors, 2, NULL, ...).
    const std::optional<BlockedCall> call = blockedCall(pid_);
    if (!call || call->second != "0x2") {
        return false;
    }
    const long number = call->number;
    const std::string& limit = call->third;
    // No limit looks different in each call: poll gets -1, printed in 32 or 64 bits, and ppoll a
    // null pointer. Not every architecture has SYS_poll.
    bool unlimited = false;
#ifdef SYS_poll
    unlimited = unlimited ||
                (number == SYS_poll && (limit == "0xffffffff" || limit == "0xffffffffffffffff"));
#endif
    unlimited = unlimited || (number == SYS_ppoll && limit == "0x0");
    int unread = -1;
    // Input not yet taken would wake the program straight away, so it rests only when the
    // terminal's queue is empty too.
    return unlimited && ioctl(slave_, FIONREAD, &unread) == 0 && unread == 0;
}

// Leaves the output unread on purpose: the terminal's buffer can then fill up and the program be
// seen blocked in its write.
bool PtySession::waitUnread(const std::function<bool()>& predicate,
                            std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!predicate()) {
        const int left = millisecondsLeft(deadline);
        if (left == 0 || end_ || reap()) {
            return predicate();
        }
        pollfd ended{processDescriptor_, POLLIN, 0};
        // The end of the program wakes this at once; other conditions are looked at again after 5
        // ms at most.
        poll(&ended, 1, std::min(left, 5));
    }
    return true;
}

std::optional<ProcessEnd> PtySession::waitExitUnread(std::chrono::milliseconds timeout) {
    // The predicate turns true through reap(), which the loop calls. The folders are not compared
    // here.
    waitUnread([&] { return end_.has_value(); }, timeout);
    return end_;
}

void PtySession::resize(int rows, int columns) {
    // The screen model comes first, so that what the program redraws after the signal lands on a
    // screen of the new size.
    vterm_set_size(terminal_, rows, columns);
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The kernel sends SIGWINCH to the program.
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::sendSignal(int signalNumber) {
    // Goes to one process, not to its group. With a launcher that is the launcher, since pid_ is
    // the process it was started in.
    kill(pid_, signalNumber);
}

void PtySession::shellTakesTerminal(std::string_view text) {
    // What a shell does when a job stops: it puts its own modes back and writes its prompt. Needs
    // the slave, so it works only before the end is recorded.
    tcsetattr(slave_, TCSANOW, &initialModes_);
    writeAll(slave_, text);
}

void PtySession::closeTerminal() {
    // What the program wrote last is of no interest once the terminal is gone.
    close(master_);
    master_ = -1;
    // pump() then returns at once, and waitExit() does not wait for an end of output that can no
    // longer be read.
    outputClosed_ = true;
}

std::string PtySession::textAt(int row, int column, std::size_t length) const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(terminal_, &rows, &columns);
    std::string text;
    // Rows and columns count from 1 here and from 0 in libvterm. Text is cut off at the right
    // edge, and a row outside the screen gives an empty string.
    for (int at = column; at < column + static_cast<int>(length) && at <= columns; ++at) {
        VTermScreenCell cell{};
        if (row < 1 || row > rows ||
            vterm_screen_get_cell(screen_, VTermPos{row - 1, at - 1}, &cell) == 0) {
            break;
        }
        // A cell never written holds 0 and reads as a space. Of a cell with combining marks only
        // the base character is taken.
        text += utf8FromUnicode(cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
    }
    return text;
}

std::string PtySession::rowText(int row) const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(terminal_, &rows, &columns);
    return textAt(row, 1, static_cast<std::size_t>(columns));
}

std::string PtySession::screenText() const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(terminal_, &rows, &columns);
    std::string text;
    for (int row = 1; row <= rows; ++row) {
        std::string line = rowText(row);
        // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        if (row < rows) {
            text += '\n';
        }
    }
    return text;
}

CellColors PtySession::colorsAt(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    // A colour never set is the terminal's default, which the program takes as grey on black.
    // Direct RGB colours are never expected and show as -1.
    const auto dosColor = [](const VTermColor& color, int whenDefault, bool isDefault) {
        if (isDefault) {
            return whenDefault;
        }
        // Palette entries from 16 on fall through to -1 as well.
        if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16) {
            return dosFromAnsiIndex(color.indexed.idx);
        }
        return -1;
    };
    int foreground = dosColor(cell.fg, 7, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
    const int background = dosColor(cell.bg, 0, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
    if (cell.attrs.bold && foreground >= 0) {
        // Bold makes the colour bright: bold ANSI red is 1, then 4 in DOS order, then 4 | 8 = 12.
        foreground |= 8;
    }
    if (cell.attrs.reverse) {
        // Swapped after the bright bit is added, so that bold grey on black in reverse reads as 0
        // on 15.
        return CellColors{background, foreground};
    }
    return CellColors{foreground, background};
}

struct termios PtySession::terminalModes() const {
    if (end_) {
        return finalModes_;
    }
    struct termios modes {};
    tcgetattr(slave_, &modes);
    return modes;
}

}  // namespace tavro::e2e
