// SPDX-License-Identifier: MIT
#include "logo/logo_options.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "picture/startup_picture.hpp"

#ifndef TAVRO_VERSION
#error "TAVRO_VERSION comes from the build: the project's version"
#endif

namespace tavro {
namespace {

// Turns the arguments of tavro-logo into either a filled LogoOptions or a finished
// CommandLineReply; nothing is printed and no file is opened here. parseLogoArguments first looks
// for --help and --version, then walks the arguments once from left to right, handing each option
// to setFlag or setValue, which write into one shared LogoOptions. File names are gathered on the
// way, and checkedTogether judges them and the remaining conflicts once the walk is over. The
// first problem met ends the parse with a reply built by misuse.
constexpr std::string_view kUsage = "Usage: tavro-logo [options] INPUT OUTPUT.RLE\n";

// TAVRO_VERSION has to be a string literal: the three pieces are joined by the compiler, not at
// run time.
constexpr std::string_view kVersion = "tavro-logo " TAVRO_VERSION "\n";

// The first line repeats kUsage by hand, so the two change together. The byte counts are plain
// text too: the parser takes its limit from dos_names::kLargestStartFile and the default is
// kDefaultBudget, and a change to either does not reach this text.
constexpr std::string_view kHelp =
    "Usage: tavro-logo [options] INPUT OUTPUT.RLE\n"
    "\n"
    "Turns an image into a start-up picture for Windows 3.1: a 640 x 480 bitmap in\n"
    "the 16 colours of the VGA, RLE4-compressed, small enough for WIN2.COM to load.\n"
    "INPUT is a PNG, JPEG, GIF (its first frame), WebP or BMP file. OUTPUT is\n"
    "replaced only once the whole picture is written; a pipe or a device is written\n"
    "to. '-' reads the image from standard input or writes the picture to standard\n"
    "output.\n"
    "\n"
    "Options:\n"
    "  --fit                 show the whole image, with bars of the background\n"
    "                        colour where its shape differs (the default)\n"
    "  --fill                cover the whole picture, cutting off what is over\n"
    "  --background COLOUR   the bars' colour and what shows through transparency:\n"
    "                        a number from 0 to 15 or a name, e.g. black (the\n"
    "                        default), blue, light grey, yellow, white\n"
    "  --dither MODE         none, ordered or diffuse (the default): where the\n"
    "                        detail starts\n"
    "  --budget BYTES        the most bytes the picture may take (default 60,000;\n"
    "                        at most 65,279)\n"
    "  --windows DIR         take the budget from a Windows folder: 65,279 bytes\n"
    "                        less SYSTEM\\WIN.CNF and SYSTEM\\VGALOGO.LGO there\n"
    "  --preview             show the picture once written (needs a terminal of at\n"
    "                        least 80 x 25)\n"
    "  --quiet               say nothing but problems\n"
    "  --verbose             list every step tried and the step kept\n"
    "  --help                show this text\n"
    "  --version             show the version\n"
    "\n"
    "When the picture is over the budget, the detail goes down step by step: weaker\n"
    "diffusion, then ordered patterns, then more and more short runs merged along\n"
    "the rows, and then the 16 colours without patterns. With diffusion, other\n"
    "searches run beside (diffusion in linear light, rows of one colour or two\n"
    "alternating), the best pictures are refined pixel by pixel, and the bytes\n"
    "left below the budget are spent where they lower the error most. The steps\n"
    "of --dither none and ordered are always tried, and the best picture that\n"
    "fits is kept. On standard error the program shows the step being tried (on a\n"
    "terminal), then the size and the blurred PSNR: how close the picture comes to\n"
    "the image, both blurred by 1.5 pixels the way distance blurs them for the eye.\n"
    "\n"
    "Exit status:\n"
    "  0  the picture was written\n"
    "  1  nothing fits the budget, INPUT cannot be read or decoded, or OUTPUT\n"
    "     cannot be written; OUTPUT is left as it was. Also when --preview cannot\n"
    "     load libchafa: the picture is then written, not shown\n"
    "  2  a misused command line\n"
    "  3  the picture failed its own check before it was written (a bug)\n";

// The position is the colour's number, so the order matters: "lightgrey" is 7. Entries must be
// spelled as colourByName leaves a name: lower case, no separators, "grey" and not "gray"; any
// other spelling could never match.
constexpr std::array<std::string_view, 16> kColourNames = {
    "black",    "blue",         "green",    "cyan",      "red",        "magenta",
    "brown",    "lightgrey",    "darkgrey", "lightblue", "lightgreen", "lightcyan",
    "lightred", "lightmagenta", "yellow",   "white"};

// The problem often quotes what the user typed, so it goes through printable before the fixed
// lines are joined to it.
CommandLineReply misuse(const std::string& problem) {
    return CommandLineReply{kLogoMisuseStatus,
                            {},
                            "tavro-logo: " + printable(problem) + "\n" + std::string(kUsage) +
                                "Try 'tavro-logo --help' for more.\n"};
}

// Decimal digits only: from_chars skips no leading space and takes no sign for an unsigned type. A
// number too large for uintmax_t comes back as an error, hence as no value.
std::optional<std::uintmax_t> wholeNumber(std::string_view text) {
    std::uintmax_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end must be reached as well: "60,000" parses as 60 and stops at the comma, so it is
    // refused instead of being read as 60.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

std::optional<std::uint8_t> colourByName(std::string_view text) {
    // A number is settled here and never tried as a name: "7" gives 7, "16" gives nothing.
    if (const std::optional<std::uintmax_t> number = wholeNumber(text)) {
        return *number < 16 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*number))
                            : std::nullopt;
    }
    std::string name;
    for (const char character : text) {
        // Separators are dropped wherever they stand, so "Light_Grey" and "light grey" both become
        // "lightgrey".
        if (character == ' ' || character == '-' || character == '_') {
            continue;
        }
        // The cast is needed because std::tolower is undefined for negative values, which bytes
        // above 127 are where char is signed.
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    if (const std::size_t at = name.find("gray"); at != std::string::npos) {
        name.replace(at, 4, "grey");
    }
    for (std::size_t index = 0; index < kColourNames.size(); ++index) {
        if (name == kColourNames[index]) {
            return static_cast<std::uint8_t>(index);
        }
    }
    return std::nullopt;
}

namespace {

// The options given so far that exclude one another.
struct Given {
    // Both this and the next may become true; placement alone could not show the conflict, since
    // the later option overwrites the earlier.
    bool fit = false;
    bool fill = false;
    // Tells a second verbosity option from the first: the default, Normal, differs from both, so
    // comparing values alone would refuse even a single --quiet.
    bool verbosity = false;
};

// With isFlag, this is the list of known options. A name added here needs its own branch in
// setValue, whose last branch takes whatever is left as --windows.
bool takesValue(std::string_view name) {
    return name == "--background" || name == "--dither" || name == "--budget" ||
           name == "--windows";
}

// A name added here needs a branch in setFlag, where anything not matched counts as --verbose.
bool isFlag(std::string_view name) {
    return name == "--fit" || name == "--fill" || name == "--preview" || name == "--quiet" ||
           name == "--verbose";
}

// The reply to --help or --version, when one comes before "--".
std::optional<CommandLineReply> helpOrVersion(std::span<const std::string_view> arguments) {
    // Runs over the raw arguments without pairing options with values, so "--background --help"
    // also gives the help. The first of the two options wins.
    for (const std::string_view argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "--version") {
            return CommandLineReply{0, std::string(argument == "--help" ? kHelp : kVersion), {}};
        }
    }
    return std::nullopt;
}

Expected<Success, CommandLineReply> setFlag(std::string_view name, LogoOptions& options,
                                            Given& given) {
    if (name == "--fit") {
        given.fit = true;
        options.placement = Placement::Fit;
    } else if (name == "--fill") {
        given.fill = true;
        options.placement = Placement::Fill;
    } else if (name == "--preview") {
        options.preview = true;
    } else {
        const Verbosity verbosity = name == "--quiet" ? Verbosity::Quiet : Verbosity::Verbose;
        // Repeating the same option is harmless; only the opposite one is refused.
        if (given.verbosity && options.verbosity != verbosity) {
            return misuse("--quiet and --verbose exclude each other");
        }
        given.verbosity = true;
        options.verbosity = verbosity;
    }
    return Success{};
}

// An option given twice keeps its last value. The field is written only after the value has been
// accepted.
Expected<Success, CommandLineReply> setValue(std::string_view name, std::string_view value,
                                             LogoOptions& options) {
    if (name == "--background") {
        const std::optional<std::uint8_t> colour = colourByName(value);
        if (!colour) {
            return misuse("'" + std::string(value) +
                          "' is not a colour: give a number from 0 to 15 or a name such as "
                          "black, light grey or yellow");
        }
        options.background = *colour;
    } else if (name == "--dither") {
        if (value == "none") {
            options.dither = Dither::None;
        } else if (value == "ordered") {
            options.dither = Dither::Ordered;
        } else if (value == "diffuse") {
            options.dither = Dither::Diffuse;
        } else {
            return misuse("'" + std::string(value) +
                          "' is not a dither: give none, ordered or diffuse");
        }
    } else if (name == "--budget") {
        const std::optional<std::uintmax_t> bytes = wholeNumber(value);
        // Zero parses as a whole number, so it needs its own test; the upper limit itself is
        // allowed.
        if (!bytes || *bytes == 0 || *bytes > dos_names::kLargestStartFile) {
            return misuse("'" + std::string(value) + "' is not a budget: give bytes from 1 to " +
                          withThousands(dos_names::kLargestStartFile) + ", without commas");
        }
        options.budget = *bytes;
    } else {
        // An empty value comes from "--windows=" or a quoted empty argument. Whether the folder
        // exists is not looked at here.
        if (value.empty()) {
            return misuse("option '--windows' needs a folder");
        }
        options.windowsFolder = std::string(value);
    }
    return Success{};
}

// The options once every argument is read: what excludes one another, and the two files.
std::variant<LogoOptions, CommandLineReply> checkedTogether(
    LogoOptions options, const Given& given, const std::vector<std::string_view>& files) {
    if (given.fit && given.fill) {
        return misuse("--fit and --fill exclude each other");
    }
    // Both fields are optional and unset by default, so they record by themselves that they were
    // given.
    if (options.budget && options.windowsFolder) {
        return misuse("--budget and --windows exclude each other");
    }
    if (files.size() < 2) {
        return misuse(files.empty() ? "INPUT and OUTPUT.RLE are missing" : "OUTPUT.RLE is missing");
    }
    if (files.size() > 2) {
        return misuse("unexpected argument '" + std::string(files[2]) + "'");
    }
    for (const std::string_view file : files) {
        // An empty argument gets this far because the walk files anything shorter than two
        // characters as a file name.
        if (file.empty()) {
            return misuse("a file name is empty");
        }
    }
    if (options.preview && files[1] == "-") {
        return misuse("--preview cannot show a picture written to standard output");
    }
    // Copies the text, so the options do not depend on the argument views staying alive.
    options.input = files[0];
    options.output = files[1];
    return options;
}

}  // namespace

std::variant<LogoOptions, CommandLineReply> parseLogoArguments(
    std::span<const std::string_view> arguments) {
    // Comes before the walk so that a mistake elsewhere on the line cannot hide the help.
    if (std::optional<CommandLineReply> reply = helpOrVersion(arguments)) {
        return std::move(*reply);
    }
    LogoOptions options;
    Given given;
    std::vector<std::string_view> files;
    bool optionsEnd = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view argument = arguments[at];
        // File names are whatever does not start with "--", and everything after a bare "--". A
        // lone "-" is one too, while "-x" is refused as an unknown option unless "--" came before
        // it.
        if (optionsEnd || argument.size() < 2 || argument.substr(0, 2) != "--") {
            if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
                return misuse("unknown option '" + std::string(argument) + "'");
            }
            files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        // --name=value or --name value.
        std::string_view name = argument;
        // No value and an empty value differ: "--budget" takes the next argument, "--budget=" has
        // an empty one that setValue refuses.
        std::optional<std::string_view> value;
        // Only the first equals sign splits, so "--windows=/a=b" keeps "/a=b" whole.
        if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (!takesValue(name) && !isFlag(name)) {
            return misuse("unknown option '" + std::string(name) + "'");
        }
        if (isFlag(name) && value) {
            return misuse("option '" + std::string(name) + "' takes no value");
        }
        if (takesValue(name) && !value) {
            if (at + 1 == arguments.size()) {
                return misuse("option '" + std::string(name) + "' needs a value");
            }
            // The next argument is taken whatever it looks like and skipped by the loop: in
            // "--budget --fit", "--fit" is the value, and setValue refuses it.
            value = arguments[++at];
        }
        // By now a value is present exactly when the option takes one, so its presence picks the
        // setter.
        const Expected<Success, CommandLineReply> set =
            value ? setValue(name, *value, options) : setFlag(name, options, given);
        if (!set) {
            return set.failure();
        }
    }
    return checkedTogether(std::move(options), given, files);
}

// The view is of a string literal and stays valid for the whole run, as do the next two.
std::string_view logoHelpText() {
    return kHelp;
}

std::string_view logoVersionText() {
    return kVersion;
}

std::string_view logoUsageLine() {
    return kUsage;
}

// Gives callers elsewhere the same reply as the parser's own, for problems found outside it.
CommandLineReply logoMisuse(std::string_view problem) {
    return misuse(std::string(problem));
}

}  // namespace tavro
