// SPDX-License-Identifier: MIT
#pragma once

// Outside tools run directly (no shell), as the independent side of a test, and the Debian
// package and version each comes from, for the failure messages that rely on what it prints.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tavro::testing {

struct ToolRun {
    int status = -1;     // the exit status; -1 when the tool did not exit by itself
    std::string output;  // standard output and error together
};

// Runs a tool found on PATH or in /usr/sbin and /sbin (where dosfstools and fdisk live), with
// `input` on its standard input. mtools is told not to check a volume's geometry against a
// floppy's, so that it takes any image.
inline ToolRun runTool(const std::vector<std::string>& arguments, const std::string& input = "") {
    int output[2];
    int feed[2];
    if (pipe(output) != 0 || pipe(feed) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(feed[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        close(feed[0]);
        close(feed[1]);
        close(output[0]);
        close(output[1]);
        const char* path = getenv("PATH");
        const std::string searched =
            std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
        setenv("PATH", searched.c_str(), 1);
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(feed[0]);
    close(output[1]);
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t put = write(feed[1], input.data() + written, input.size() - written);
        if (put <= 0) {
            break;
        }
        written += static_cast<std::size_t>(put);
    }
    close(feed[1]);
    ToolRun run;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(output[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs a tool that must succeed; its output.
inline std::string runToolOrFail(const std::vector<std::string>& arguments,
                                 const std::string& input = "") {
    const ToolRun run = runTool(arguments, input);
    if (run.status != 0) {
        std::string line;
        for (const std::string& argument : arguments) {
            line += argument + " ";
        }
        ADD_FAILURE() << line << "exited " << run.status << ":\n" << run.output;
    }
    return run.output;
}

// "fsck.fat (dosfstools 4.2-1)": the tool and the Debian package and version that hold it,
// for a failure that rests on what the tool prints or how it judges, since those change between
// Debian updates. `tool` is a name looked up as runTool does, or a path.
inline std::string toolVersion(const std::string& tool) {
    std::vector<std::filesystem::path> candidates;
    if (tool.find('/') != std::string::npos) {
        candidates.emplace_back(tool);
    } else {
        const char* path = getenv("PATH");
        std::string folders =
            std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
        for (std::size_t start = 0; start <= folders.size();) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            const std::filesystem::path found =
                std::filesystem::path(folders.substr(start, end - start)) / tool;
            if (end > start && access(found.c_str(), X_OK) == 0) {
                candidates.push_back(found);
                break;
            }
            start = end + 1;
        }
    }
    if (candidates.empty()) {
        return tool + " (not found)";
    }
    std::error_code ignored;
    candidates.push_back(std::filesystem::canonical(candidates.front(), ignored));
    // dpkg knows a file by the path its package gave, which merged /usr may have moved.
    for (std::size_t at = 0, count = candidates.size(); at < count; ++at) {
        const std::string text = candidates[at].string();
        if (text.rfind("/usr/", 0) == 0) {
            candidates.emplace_back(text.substr(4));
        }
    }
    for (const std::filesystem::path& candidate : candidates) {
        const ToolRun owner = runTool({"dpkg-query", "-S", candidate.string()});
        const std::size_t colon = owner.output.find(": ");
        if (owner.status != 0 || colon == std::string::npos) {
            continue;
        }
        const std::string package = owner.output.substr(0, colon);
        const ToolRun version = runTool({"dpkg-query", "-W", "-f=${Version}", package});
        if (version.status == 0) {
            return tool + " (" + package + " " + version.output + ")";
        }
    }
    return tool + " (" + candidates.front().string() + ", from no Debian package)";
}

}  // namespace tavro::testing
