// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/command_line_reply.hpp"

namespace tavro {

inline constexpr int kMisuseExitStatus = 2;

// `arguments` are those after the program name. None means the program runs and nothing here
// applies (nullopt). Exactly "--help" or "--version" prints to standard output; anything else
// prints the usage on standard error and ends with kMisuseExitStatus.
std::optional<CommandLineReply> replyToArguments(std::span<const std::string_view> arguments);

std::string_view helpText();
std::string_view versionText();
std::string_view usageLine();

}  // namespace tavro
