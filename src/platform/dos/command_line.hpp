// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// One command line taken apart: the command word, what follows it, and an output redirection.
struct CommandLine {
    std::string name;       // upper case; "C:" for a drive change
    std::string arguments;  // the rest, blanks trimmed, without the redirection
    std::optional<std::string> outputTarget;
    bool appendOutput = false;  // ">>" rather than ">"
};

// The command word ends at a blank or at one of the characters DOS lets follow it directly,
// so "cd.." and "cd\" work as they do there.
CommandLine parseCommandLine(std::string_view text);

// The arguments split at blanks and tabs.
std::vector<std::string> splitWords(std::string_view text);

}  // namespace tavro
