// SPDX-License-Identifier: MIT
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/program.hpp"
#include "app/usage.hpp"
#include "core/messages.hpp"
#include "core/text.hpp"
#include "platform/console/console.hpp"
#include "platform/console/terminal_backend.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/drive_table.hpp"
#include "platform/dos/listing_file.hpp"

namespace {

constexpr int kOwnMappingFrom = 128 * 1024;

// The detail holds host paths and the terminal type, which anyone who names a folder chooses:
// their control bytes must not act on the user's terminal.
void reportOnStderr(std::string_view message, std::string_view detail) {
    std::string line = "tavro: " + tavro::printable(message);
    if (!detail.empty()) {
        line += ": " + tavro::printable(detail);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::optional<std::string> environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// Prints the reply to --help, --version or a misused command line; gives the exit status.
int answer(const tavro::CommandLineReply& reply) {
    std::fwrite(reply.standardError.data(), 1, reply.standardError.size(), stderr);
    std::fwrite(reply.standardOutput.data(), 1, reply.standardOutput.size(), stdout);
    // A full disk or a closed pipe shows only here; the text must not be taken as printed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        reportOnStderr(tavro::messages::kCannotWriteOutput, std::strerror(errno));
        return 1;
    }
    return reply.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavro;
    // A large folder's records grow by doubling. Left to itself the allocator raises its
    // threshold for mapping a block of its own to the largest block freed so far, so each later
    // buffer comes from the heap and the pages of the ones before stay there: with the threshold
    // fixed, every outgrown buffer goes back to the system.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
    // Before the terminal check: --help and --version work in a pipe too.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const std::optional<CommandLineReply> reply = replyToArguments(arguments)) {
        return answer(*reply);
    }
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        reportOnStderr(messages::kNotATerminal, "");
        return 1;
    }
    // A file size limit then fails the write with EFBIG, which the interpreter reports as a full
    // disk. The terminal's signal handling leaves a signal ignored here alone.
    std::signal(SIGXFSZ, SIG_IGN);

    std::error_code error;
    const std::filesystem::path startFolder = std::filesystem::current_path(error);
    if (error) {
        reportOnStderr(messages::kNoCurrentFolder, error.message());
        return 1;
    }
    DriveTable drives = DriveTable::fromEnvironment(environmentVariable, startFolder);
    // A disk image that cannot be used is refused before the screen is taken: it was named on
    // purpose, and going on without it could only end later with less said.
    bool imageRefused = false;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (const std::string* refusal = drives.imageRefusal(letter)) {
            reportOnStderr(*refusal, "");
            imageRefused = true;
        }
    }
    if (imageRefused) {
        return 1;
    }

    auto backend = TerminalBackend::start();
    if (!backend) {
        reportOnStderr(backend.failure().message, backend.failure().hostDetail);
        return 1;
    }
    Console console(**backend);
    CommandShell shell(std::move(drives), console);
    ListingFile listing(shell);
    Services services{console, shell, listing};

    const Ending ending = runProgram(services);
    (*backend)->shutdown();
    for (const PlatformFailure& failure : shell.driveFailures()) {
        reportOnStderr(failure.message, failure.hostDetail);
    }
    for (const std::optional<PlatformFailure>* failure : {&ending.reported, &ending.failure}) {
        if (*failure) {
            reportOnStderr((*failure)->message, (*failure)->hostDetail);
        }
    }
    return ending.exitStatus;
}
