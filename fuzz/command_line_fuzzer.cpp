// SPDX-License-Identifier: MIT
// Takes arbitrary command lines apart as the interpreter does before running them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dos_names.hpp"
#include "fuzz_check.hpp"
#include "platform/dos/command_line.hpp"

namespace {

bool isBlank(char character) {
    return character == ' ' || character == '\t';
}

bool hasBlank(std::string_view text) {
    return text.find_first_of(" \t") != std::string_view::npos;
}

std::string withoutBlanks(std::string_view text) {
    std::string kept;
    for (char character : text) {
        if (!isBlank(character)) {
            kept.push_back(character);
        }
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tavro::CommandLine command = tavro::parseCommandLine(text);

    FUZZ_CHECK(!hasBlank(command.name));
    FUZZ_CHECK(command.name.find('>') == std::string::npos);
    FUZZ_CHECK(command.name.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos);
    // A drive change is the letter and the colon and nothing more.
    if (command.name.size() >= 2 && command.name[1] == ':') {
        FUZZ_CHECK(command.name.size() == 2);
    }
    FUZZ_CHECK(command.arguments.find('>') == std::string::npos);
    FUZZ_CHECK(command.arguments.empty() ||
               (!isBlank(command.arguments.front()) && !isBlank(command.arguments.back())));

    const bool redirected = text.find('>') != std::string_view::npos;
    FUZZ_CHECK(command.outputTarget.has_value() == redirected);
    FUZZ_CHECK(!command.appendOutput || redirected);
    if (command.outputTarget) {
        FUZZ_CHECK(!hasBlank(*command.outputTarget));
        FUZZ_CHECK(command.outputTarget->find('>') == std::string::npos);
    } else {
        // Without a redirection, name and arguments hold every character but the blanks.
        FUZZ_CHECK(tavro::upperAscii(withoutBlanks(text)) ==
                   tavro::upperAscii(command.name + withoutBlanks(command.arguments)));
    }

    // Splitting loses the blanks and nothing else.
    std::string joined;
    for (const std::string& word : tavro::splitWords(text)) {
        FUZZ_CHECK(!word.empty() && !hasBlank(word));
        joined += word;
    }
    FUZZ_CHECK(joined == withoutBlanks(text));
    return 0;
}
