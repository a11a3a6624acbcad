// SPDX-License-Identifier: MIT
#include "app/usage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {
namespace {

// Checks the replies to the command line: without an argument there is no reply and the program
// runs, a lone --help or --version gives its text on standard output with status 0, and the misuse
// cases give an error on standard error with status 2. These tests reach replyToArguments through
// one helper, whose vector parameter lets them pass a braced list. The tests at the end read the
// version and help texts directly.
std::optional<CommandLineReply> replyTo(std::vector<std::string_view> arguments) {
    return replyToArguments(arguments);
}

TEST(CommandLine, NoArgumentRunsTheProgram) {
    EXPECT_FALSE(replyTo({}).has_value());
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputWithStatusZero) {
    for (const auto& [argument, text] :
         {std::pair{"--help", helpText()}, std::pair{"--version", versionText()}}) {
        const auto reply = replyTo({argument});
        // A missing reply ends the test here, because the lines below dereference the optional.
        ASSERT_TRUE(reply.has_value()) << argument;
        EXPECT_EQ(reply->exitStatus, 0) << argument;
        EXPECT_EQ(reply->standardOutput, text) << argument;
        EXPECT_EQ(reply->standardError, "") << argument;
    }
}

struct MisuseCase {
    const char* name;
    std::vector<std::string_view> arguments;
    // As quoted in the first line on standard error.
    std::string_view named;
};

// GoogleTest finds this by argument type and prints the case name on a failure instead of the raw
// bytes of the struct.
void PrintTo(const MisuseCase& misuseCase, std::ostream* out) {
    *out << misuseCase.name;
}

class Misuse : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(Misuse, PrintsUsageOnStandardErrorWithStatusTwo) {
    const auto reply = replyTo(GetParam().arguments);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->exitStatus, 2);
    EXPECT_EQ(reply->standardOutput, "");
    const std::string firstLine =
        "tavro: unexpected argument '" + std::string(GetParam().named) + "'\n";
    // substr stops at the end of a shorter text, so a short message fails the comparison instead
    // of throwing.
    EXPECT_EQ(reply->standardError.substr(0, firstLine.size()), firstLine);
    EXPECT_NE(reply->standardError.find(usageLine()), std::string::npos);
}

// An option must stand alone and be spelled in full; of two options the second is the unexpected
// one. Byte 0x1b is expected as four printable characters, a backslash and x1b. The eight-bit
// literal is split because its hex escape would otherwise take in the 2 that follows.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Misuse,
    ::testing::Values(MisuseCase{"ShortHelp", {"-h"}, "-h"},
                      MisuseCase{"CaseMatters", {"--HELP"}, "--HELP"},
                      MisuseCase{"PrefixOfAnOption", {"--vers"}, "--vers"},
                      MisuseCase{"OptionWithValue", {"--help=all"}, "--help=all"},
                      MisuseCase{"Empty", {""}, ""}, MisuseCase{"DoubleDash", {"--"}, "--"},
                      MisuseCase{"ExtraAfterHelp", {"--help", "x"}, "x"},
                      MisuseCase{"BothOptions", {"--version", "--help"}, "--help"},
                      MisuseCase{"UnknownBeforeHelp", {"x", "--help"}, "x"},
                      // Escape sequences must not reach the terminal as such.
                      MisuseCase{"ControlBytes", {"\x1b[2J\x7f"}, "\\x1b[2J\\x7f"},
                      // U+009B, CSI as one character; U+00A0 and the rest of UTF-8 stay.
                      MisuseCase{"EightBitControl",
                                 {"\xc2\x9b"
                                  "2J\xc2\xa0\xc3\xa9"},
                                 "\\xc2\\x9b2J\xc2\xa0\xc3\xa9"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CommandLine, VersionIsTheProjectVersion) {
    EXPECT_EQ(versionText(), "tavro 1.3.0\n");
}

// What a user looks for in --help: the drive variables and the images they may name, every key,
// both files and every status.
TEST(CommandLine, HelpNamesDrivesKeysFilesAndStatuses) {
    const std::string help(helpText());
    for (std::string_view needed :
         {"TAVRO_DRIVE_A", "TAVRO_DRIVE_Z", "Without TAVRO_DRIVE_C", "current", "Up, Down",
          "Right, Left", "PgDn, PgUp", "Enter", "F1", "F2", "F3", "Esc", "C:\\FILES.DAT",
          "WINDOWS\\WIN2.COM", "  0  ", "  1  ", "  2  ", "--help", "--version",
          // Every kind of disk image that a drive variable may name, and what serves the others.
          "fixed VHD", "dynamic VHD", "qcow2", "VDI", "VMDK", "VHDX", "qemu-nbd"}) {
        EXPECT_NE(help.find(needed), std::string::npos) << needed;
    }
    // Fits an 80-column terminal without wrapping.
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the text ends with a line end";
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
}

}  // namespace
}  // namespace tavro
