// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/command_line_reply.hpp"
#include "logo/image_loading.hpp"
#include "logo/picture_mapper.hpp"
#include "logo/progress_report.hpp"

namespace tavro {

// The default size budget: room for WIN.CNF and VGALOGO.LGO of the usual sizes beside it.
inline constexpr std::uintmax_t kDefaultBudget = 60'000;

struct LogoOptions {
    // "-" for standard input and output.
    std::string input;
    std::string output;
    Placement placement = Placement::Fit;
    std::uint8_t background = 0;
    Dither dither = Dither::Diffuse;
    // At most one of these; neither means kDefaultBudget.
    std::optional<std::uintmax_t> budget;
    std::optional<std::string> windowsFolder;
    bool preview = false;
    Verbosity verbosity = Verbosity::Normal;

    friend bool operator==(const LogoOptions&, const LogoOptions&) = default;
};

inline constexpr int kLogoMisuseStatus = 2;

// `arguments` are those after the program name. --help or --version anywhere before "--"
// prints to standard output; a misused command line prints its problem and the usage on
// standard error with kLogoMisuseStatus; otherwise the options.
std::variant<LogoOptions, CommandLineReply> parseLogoArguments(
    std::span<const std::string_view> arguments);

// One of the 16 colours by its number (0 to 15) or name ("light blue", "lightblue" and
// "light-blue" alike, any case, grey or gray).
std::optional<std::uint8_t> colourByName(std::string_view text);

std::string_view logoHelpText();
std::string_view logoVersionText();
std::string_view logoUsageLine();

// A misused command line: its problem, the usage and where to read more, with kLogoMisuseStatus.
CommandLineReply logoMisuse(std::string_view problem);

}  // namespace tavro
