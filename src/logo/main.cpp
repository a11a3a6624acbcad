// SPDX-License-Identifier: MIT
#include <malloc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.hpp"
#include "logo/logo_program.hpp"

namespace {

constexpr int kOwnMappingFrom = 128 * 1024;

}  // namespace

int main(int argc, char** argv) {
    // A file size limit then fails the write with EFBIG, which is reported, instead of killing
    // the program halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    // Likewise a reader of the picture that goes away fails the write with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // The pictures of the search (a few hundred kilobytes of indices, megabytes of light) come
    // and go on several threads. Left to itself the allocator raises its threshold for mapping
    // a block of its own to the largest freed so far, and from then on keeps such blocks in
    // the threads' heaps, where the holes they leave are never handed back: with the threshold
    // fixed, each one goes back to the system when freed, and the peak is what is held at once.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The report goes to standard error, which keeps standard output for the picture; the step
    // being tried is shown on a terminal, so that a slow search shows that it goes on.
    tavro::ProgressSink progress{isatty(STDERR_FILENO) == 1, 80, [](std::string_view text) {
                                     std::fwrite(text.data(), 1, text.size(), stderr);
                                     std::fflush(stderr);
                                 }};
    struct winsize window {};
    if (progress.terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &window) == 0 &&
        window.ws_col > 0) {
        progress.columns = window.ws_col;
    }
    const tavro::CommandLineReply run = tavro::runLogo(arguments, &progress);
    std::fwrite(run.standardError.data(), 1, run.standardError.size(), stderr);
    std::fwrite(run.standardOutput.data(), 1, run.standardOutput.size(), stdout);
    // A full disk or a closed pipe shows only here; the report must not be taken as printed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const std::string line = "tavro-logo: " + std::string(tavro::messages::kCannotWriteOutput) +
                                 ": " + std::strerror(errno) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return run.exitStatus == 0 ? 1 : run.exitStatus;
    }
    return run.exitStatus;
}
