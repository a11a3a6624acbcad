// SPDX-License-Identifier: MIT
#include "e2e/padded_terminal.hpp"

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace tavro::e2e {

namespace {

// Compiles a terminal description with tic into a temporary folder and directs a program to it
// through TERM and TERMINFO. The constructor does the compiling and leaves a reason in problem_
// when it fails. on() only fills in launch options and does not look at problem_, so a caller asks
// problem() first and keeps this object, which owns the folder, until the program has ended.
constexpr const char* kTypeName = "tavro-padded";

// npc@: ncurses then pads with NUL bytes instead of sleeping.
constexpr std::string_view kDescription =
    "tavro-padded|xterm-256color whose cursor moves and colour changes are padded,\n"
    "\tpb#9600, npc@,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH$<40>,\n"
    "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m$<10>,\n"
    "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m$<10>,\n"
    "\tuse=xterm-256color,\n";

}  // namespace

PaddedTerminal::PaddedTerminal() {
    const std::optional<std::filesystem::path> tic = findInPath("tic");
    if (!tic) {
        problem_ = "tic (package ncurses-bin) is not in PATH";
        return;
    }
    const std::filesystem::path source = folder_.path() / "padded.src";
    writeFile(source, kDescription);
    const std::string output = (folder_.path() / "terminfo").string();
    const pid_t child = fork();
    if (child == 0) {
        const char* arguments[] = {tic->c_str(),   "-x",           "-o",
                                   output.c_str(), source.c_str(), nullptr};
        execv(arguments[0], const_cast<char* const*>(arguments));
        _exit(127);
    }
    int status = 0;
    // A failed fork gives -1 and has to be caught before waitpid, which would take -1 as any
    // child.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        problem_ = "tic could not compile the padded terminal type";
    }
}

LaunchOptions PaddedTerminal::on(LaunchOptions options) const {
    options.term = kTypeName;
    options.environment["TERMINFO"] = (folder_.path() / "terminfo").string();
    options.lineSpeed = B4000000;
    return options;
}

}  // namespace tavro::e2e
