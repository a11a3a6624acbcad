// SPDX-License-Identifier: MIT
#include "logo/logo_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavro {
namespace {

// The result is either the options of a run or a reply that ends the program with its texts and
// exit status. The arguments are views, so their text must outlive the call; the literals used
// here do.
std::variant<LogoOptions, CommandLineReply> parse(const std::vector<std::string_view>& arguments) {
    return parseLogoArguments(arguments);
}

// The expected options of a run: only the two files are set and the rest keeps the struct's own
// defaults. The tests therefore show that the parser leaves those defaults alone, not what they
// are.
LogoOptions files(std::string input = "in.png", std::string output = "OUT.RLE") {
    LogoOptions options;
    options.input = std::move(input);
    options.output = std::move(output);
    return options;
}

// Starts from the usual two files and lets the change set what one case is about. As the result is
// compared whole, an option that also disturbed another compared field would fail its case.
template <typename Change>
LogoOptions with(Change change) {
    LogoOptions options = files();
    change(options);
    return options;
}

TEST(LogoOptions, CommandLinesThatRun) {
    const struct {
        const char* name;
        std::vector<std::string_view> arguments;
        // What the parser must return, built by files() when just the names matter and by with()
        // when an option adds to them.
        LogoOptions expected;
    } cases[] = {
        {"defaults", {"in.png", "OUT.RLE"}, files()},
        {"fill", {"--fill", "in.png", "OUT.RLE"}, with([](LogoOptions& o) {
             o.placement = Placement::Fill;
         })},
        {"fit_twice", {"--fit", "in.png", "--fit", "OUT.RLE"}, files()},
        {"background_name",
         {"--background", "light grey", "in.png", "OUT.RLE"},
         with([](LogoOptions& o) { o.background = 7; })},
        {"background_spelling",
         {"--background=Light-Gray", "in.png", "OUT.RLE"},
         with([](LogoOptions& o) { o.background = 7; })},
        {"background_number", {"--background", "15", "in.png", "OUT.RLE"}, with([](LogoOptions& o) {
             // The highest colour number accepted: 16 is refused in the misuse cases below.
             o.background = 15;
         })},
        {"background_last_name",
         {"--background", "yellow", "in.png", "OUT.RLE"},
         with([](LogoOptions& o) { o.background = 14; })},
        {"dither_none", {"--dither", "none", "in.png", "OUT.RLE"}, with([](LogoOptions& o) {
             o.dither = Dither::None;
         })},
        {"dither_ordered", {"--dither=ordered", "in.png", "OUT.RLE"}, with([](LogoOptions& o) {
             o.dither = Dither::Ordered;
         })},
        {"budget", {"--budget", "50000", "in.png", "OUT.RLE"}, with([](LogoOptions& o) {
             o.budget = 50000;
         })},
        {"budget_largest", {"--budget=65279", "in.png", "OUT.RLE"}, with([](LogoOptions& o) {
             // The largest budget accepted, one less than the 65280 refused below. The value is
             // joined by an equals sign here and is a separate argument in the case before, and
             // both forms must work.
             o.budget = 65279;
         })},
        {"windows", {"--windows", "/c/WINDOWS", "in.png", "OUT.RLE"}, with([](LogoOptions& o) {
             o.windowsFolder = "/c/WINDOWS";
         })},
        {"preview", {"in.png", "OUT.RLE", "--preview"}, with([](LogoOptions& o) {
             // The option comes after both files here, so parsing may not stop looking for options
             // at the first file name.
             o.preview = true;
         })},
        {"files_after_double_dash", {"--", "--fill", "-x.rle"}, files("--fill", "-x.rle")},
        {"single_dash_is_a_file", {"-", "OUT.RLE"}, files("-", "OUT.RLE")},
        {"standard_input_and_output", {"-", "-"}, files("-", "-")},
        {"quiet", {"--quiet", "in.png", "OUT.RLE"}, with([](LogoOptions& o) {
             o.verbosity = Verbosity::Quiet;
         })},
        {"verbose_twice", {"--verbose", "in.png", "OUT.RLE", "--verbose"}, with([](LogoOptions& o) {
             // Repeating an option is no conflict: only --quiet together with --verbose is
             // refused.
             o.verbosity = Verbosity::Verbose;
         })},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto parsed = parse(testCase.arguments);
        // The message is evaluated only when the check fails. The variant then holds the reply, so
        // the get inside it finds what it asks for and shows the parser's complaint.
        ASSERT_TRUE(std::holds_alternative<LogoOptions>(parsed))
            << std::get<CommandLineReply>(parsed).standardError;
        EXPECT_TRUE(std::get<LogoOptions>(parsed) == testCase.expected);
    }
}

TEST(LogoOptions, HelpAndVersionWinAnywhereBeforeTheEndOfOptions) {
    // Both pairs must have one type for the braced list to compile, so the two text functions have
    // to return the same type. The second command line also lacks its output and has an unknown
    // option after --version, yet it must still succeed.
    for (const auto& [arguments, text] :
         {std::pair{std::vector<std::string_view>{"--help"}, logoHelpText()},
          std::pair{std::vector<std::string_view>{"in.png", "--version", "--bogus"},
                    logoVersionText()}}) {
        const auto parsed = parse(arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLineReply>(parsed));
        const CommandLineReply& reply = std::get<CommandLineReply>(parsed);
        EXPECT_EQ(reply.exitStatus, 0);
        EXPECT_EQ(reply.standardOutput, text);
        EXPECT_EQ(reply.standardError, "");
    }
    // After the double dash --help is just the name of the input, so this command line runs.
    EXPECT_TRUE(std::holds_alternative<LogoOptions>(parse({"--", "--help", "OUT.RLE"})));
    // The program name and the space after it make 11 characters. What follows is left open, so a
    // new version number does not break the test.
    EXPECT_EQ(logoVersionText().substr(0, 11), "tavro-logo ");
}

// Each command line here must give a reply with status 2. The last case puts an escape byte in an
// option name: it has to come back as the four printable characters \x1b, so that the message
// cannot control the terminal it is shown on.
TEST(LogoOptions, MisuseNamesTheProblemThenTheUsage) {
    const struct {
        const char* name;
        // The order matters in some cases: --budget comes last to be left without a value, and -5
        // follows it to be taken as its value rather than as an option.
        std::vector<std::string_view> arguments;
        // The text expected right after the program name. It may be just the beginning of the
        // message, as the loop compares no further than its length.
        std::string_view problem;
    } cases[] = {
        {"nothing", {}, "INPUT and OUTPUT.RLE are missing"},
        {"one_file", {"in.png"}, "OUTPUT.RLE is missing"},
        {"three_files", {"a", "b", "c"}, "unexpected argument 'c'"},
        {"unknown_option", {"--bogus", "a", "b"}, "unknown option '--bogus'"},
        {"short_option", {"-h", "a", "b"}, "unknown option '-h'"},
        {"missing_value", {"a", "b", "--budget"}, "option '--budget' needs a value"},
        {"flag_with_value", {"--fit=yes", "a", "b"}, "option '--fit' takes no value"},
        {"budget_zero", {"--budget", "0", "a", "b"}, "'0' is not a budget"},
        {"budget_over_the_start_file", {"--budget", "65280", "a", "b"}, "'65280' is not a budget"},
        {"budget_with_commas", {"--budget", "60,000", "a", "b"}, "'60,000' is not a budget"},
        {"budget_negative", {"--budget", "-5", "a", "b"}, "'-5' is not a budget"},
        {"colour_unknown", {"--background", "pink", "a", "b"}, "'pink' is not a colour"},
        {"colour_16", {"--background", "16", "a", "b"}, "'16' is not a colour"},
        {"dither_unknown", {"--dither", "random", "a", "b"}, "'random' is not a dither"},
        {"fit_and_fill", {"--fit", "--fill", "a", "b"}, "--fit and --fill exclude each other"},
        {"budget_and_windows",
         {"--budget", "100", "--windows", "w", "a", "b"},
         "--budget and --windows exclude each other"},
        {"empty_file_name", {"", "b"}, "a file name is empty"},
        {"quiet_and_verbose",
         {"--quiet", "a", "b", "--verbose"},
         "--quiet and --verbose exclude each other"},
        {"preview_of_standard_output",
         {"--preview", "a", "-"},
         "--preview cannot show a picture written to standard output"},
        {"control_bytes_escaped", {"--\x1b[2J", "a", "b"}, "unknown option '--\\x1b[2J'"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto parsed = parse(testCase.arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLineReply>(parsed));
        const CommandLineReply& reply = std::get<CommandLineReply>(parsed);
        EXPECT_EQ(reply.exitStatus, 2);
        // Misuse leaves standard output empty, so a caller that pipes the picture from there
        // receives no stray text.
        EXPECT_EQ(reply.standardOutput, "");
        const std::string start = "tavro-logo: " + std::string(testCase.problem);
        // substr stops at the end of a shorter message, which then fails the comparison and is
        // printed whole.
        EXPECT_EQ(reply.standardError.substr(0, start.size()), start) << reply.standardError;
        // The usage line may stand anywhere in the message, so text between it and the problem is
        // allowed.
        EXPECT_NE(reply.standardError.find(logoUsageLine()), std::string::npos);
    }
}

}  // namespace
}  // namespace tavro
