// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::e2e {

using namespace std::chrono_literals;

// The program binary the tests drive, from TAVRO_BINARY.
std::filesystem::path programPath();

// An executable found through PATH, as a shell would find it; nullopt when there is none.
std::optional<std::filesystem::path> findInPath(std::string_view name);

// Whether strace can trace here at all: a sandbox may forbid ptrace.
bool straceWorks();

// Expects the terminal modes `after` to be those of `before`: flags, control characters and
// line speeds.
void expectSameModes(const termios& before, const termios& after);

struct LaunchOptions {
    // Empty: TERM is not set.
    std::string term = "xterm-256color";
    std::filesystem::path workingDirectory = ".";
    // Set for the child on top of the test's environment, from which every TAVRO_DRIVE_* is
    // removed first.
    std::map<std::string, std::string> environment;
    std::vector<std::string> arguments;
    // Another program of this build to run instead of tavro (tavro-logo).
    std::optional<std::filesystem::path> program;
    int rows = 25;
    int columns = 80;
    // Bytes typed before the program starts, so that its first look at the keyboard sees them.
    std::string typedAhead;
    // The line speed the terminal reports (B4000000), which decides a description's padding.
    std::optional<speed_t> lineSpeed;

    // Every folder named by a TAVRO_DRIVE_* above (drive C's default, the working folder, too)
    // is compared before and after the run: only FILES.DAT in drive C's root and WIN2.COM in a
    // drive's WINDOWS folder may change. These folders are compared as well, with no change
    // allowed, e.g. the one that holds a link's target outside the drives.
    std::vector<std::filesystem::path> watchedFolders;
    // Host paths the case itself changes while the program runs (a folder covers everything
    // below it). Keep these rare: each one is a hole in the check.
    std::vector<std::filesystem::path> expectedChanges;
    // RLIMIT_FSIZE for the child in bytes, so that writes past it fail as on a full disk.
    std::optional<unsigned long> fileSizeLimit;
    // A command that runs the program, e.g. {"setpriv", "--reuid=nobody", ...}; its first word
    // is looked up in PATH.
    std::vector<std::string> launcher;
    // Signals the program starts with ignored, as under nohup.
    std::vector<int> ignoredSignals;
    // Started the way a shell with job control starts a command: in a process group of its own,
    // in the terminal's foreground, below a session leader that waits for it. Otherwise the
    // program leads the session itself; its process group is then orphaned, and the kernel
    // discards SIGTSTP there instead of stopping it.
    bool startedAsJob = false;
};

// How the child ended: an exit status or the signal that killed it.
struct ProcessEnd {
    std::optional<int> exitStatus;
    std::optional<int> signal;
};

// DOS colour numbers of a screen cell.
struct CellColors {
    int foreground = 7;
    int background = 0;
    bool operator==(const CellColors&) const = default;
};

// The real program on a pseudo-terminal, its output fed to a libvterm screen.
class PtySession {
  public:
    explicit PtySession(const LaunchOptions& options = {});
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Keys as the terminal type libvterm emulates sends them.
    void pressKey(VTermKey key, VTermModifier modifier = VTERM_MOD_NONE);
    void pressFunctionKey(int number, VTermModifier modifier = VTERM_MOD_NONE);
    void typeCharacter(char32_t character, VTermModifier modifier = VTERM_MOD_NONE);
    void typeText(std::string_view asciiText);
    // Bytes exactly as given, as another terminal type would send them.
    void sendBytes(std::string_view bytes);

    // Keeps reading the program's output until the predicate holds or the time is up.
    bool waitFor(const std::function<bool()>& predicate,
                 std::chrono::milliseconds timeout = 5000ms);
    // Text starting at row and column (from 1).
    bool waitForText(int row, int column, std::string_view text,
                     std::chrono::milliseconds timeout = 5000ms);

    // Takes in whatever output is already waiting, without waiting for more.
    void drainOutput() { pump(std::chrono::milliseconds(0)); }

    // Reads the rest of the output and reaps the child; nullopt when it did not end in time.
    std::optional<ProcessEnd> waitExit(std::chrono::milliseconds timeout = 5000ms);
    // As a terminal that has stopped reading: reads nothing until the condition holds, or until
    // the child has ended, looking again every few milliseconds.
    bool waitUnread(const std::function<bool()>& predicate,
                    std::chrono::milliseconds timeout = 5000ms);
    std::optional<ProcessEnd> waitExitUnread(std::chrono::milliseconds timeout = 5000ms);

    // Whether the program rests in its key wait with nothing left to act on: blocked without a
    // time limit in its poll of two descriptors (the terminal and its wake pipe), while the
    // terminal holds no byte it has not read. A key it held or could read would have been acted
    // on first, so this shows that typed keys were taken or dropped, without a fixed sleep. Read
    // from /proc; false where that is not allowed.
    bool restsAtKeyWait() const;
    // Whether /proc shows the program's calls at all (a sandbox may forbid it): without that,
    // restsAtKeyWait and blockedInWrite never hold.
    bool callsVisible() const;
    // Bytes the program has read so far, from /proc (its "rchar"): a key it reads counts there
    // once it has it, while a key still on its way through the pty does not. 0 where /proc
    // does not tell.
    std::uint64_t bytesReadByProgram() const;
    // Whether the program is blocked in a write, such as one to a terminal that is not read.
    bool blockedInWrite() const;

    void resize(int rows, int columns);
    void sendSignal(int signalNumber);
    // What a shell does while the program is stopped: its own modes (those from before the
    // program started) back on the terminal and `text` written to it.
    void shellTakesTerminal(std::string_view text);
    // Closes the terminal as a window that is closed does: the program's side is hung up.
    void closeTerminal();

    // A row (from 1) as UTF-8, every cell, a blank cell as ' '.
    std::string rowText(int row) const;
    std::string textAt(int row, int column, std::size_t length) const;
    // The whole screen, trailing blanks removed, rows joined by '\n'.
    std::string screenText() const;
    CellColors colorsAt(int row, int column) const;

    // The terminal's state that the program sets with escape sequences.
    bool cursorVisible() const { return cursorVisible_; }
    bool onAlternateScreen() const { return alternateScreen_; }
    // The window title, "" while none was set.
    const std::string& title() const { return title_; }

    std::size_t bytesReceived() const { return output_.size(); }
    // Every byte the program wrote to the terminal so far, as it came: what stood on the screen
    // only for a moment is in here, though later output covered it.
    const std::string& output() const { return output_; }
    // The pty's modes now, or as the child left them once it has ended.
    struct termios terminalModes() const;
    // The modes the pty had before the child started.
    const struct termios& initialModes() const { return initialModes_; }
    pid_t pid() const { return pid_; }
    // Just before the fork that started the program: where a start-up time begins.
    std::chrono::steady_clock::time_point forkedAt() const { return forkedAt_; }
    bool running() const { return !end_.has_value(); }

  private:
    struct WatchedFolder {
        std::filesystem::path root;
        std::map<std::string, std::string> before;
    };
    // Compares the watched folders with their state at launch, once, after the child ended.
    void checkFolders();
    bool changeAllowed(const std::filesystem::path& changed) const;

    // Waits at most `timeout` for output and feeds it to the screen; false once none can come.
    bool pump(std::chrono::milliseconds timeout);
    void sendTerminalOutput();
    bool reap();
    static int takeTerminalProperty(VTermProp property, VTermValue* value, void* session);

    int master_ = -1;
    // Held open while the child runs: the kernel resets a pty's modes when its last slave
    // descriptor closes, so the modes the child left are read through this one.
    int slave_ = -1;
    struct termios finalModes_ {};
    // Readable once the program has ended: a pidfd, or the pipe on which the session leader of
    // a job reports how it ended.
    int processDescriptor_ = -1;
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point forkedAt_{};
    // The session leader of a job, which waits for it in place of a shell; -1 otherwise.
    pid_t sessionLeader_ = -1;
    bool outputClosed_ = false;
    std::optional<ProcessEnd> end_;
    std::string output_;
    struct termios initialModes_ {};
    VTerm* terminal_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursorVisible_ = true;
    bool alternateScreen_ = false;
    std::string title_;
    std::vector<WatchedFolder> watched_;
    std::vector<std::filesystem::path> driveRoots_;
    std::filesystem::path driveC_;
    std::vector<std::filesystem::path> expectedChanges_;
    bool foldersChecked_ = false;
};

}  // namespace tavro::e2e
