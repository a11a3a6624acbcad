// SPDX-License-Identifier: MIT
#include "platform/dos/command_line.hpp"

#include "core/dos_names.hpp"

namespace tavro {

namespace {

bool isBlank(char character) {
    return character == ' ' || character == '\t';
}

// The result is a view into text, so it must not outlive it. Text made only of blanks gives an
// empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// Works in two passes: the first moves redirections out of the text into outputTarget, the second
// splits what remains into name and arguments. "dir>out.txt /w" gives the name "DIR", the
// arguments "/w" and the target "out.txt".
CommandLine parseCommandLine(std::string_view text) {
    CommandLine command;

    // The redirection may stand anywhere on the line; its target is the word after '>'.
    std::string rest;
    rest.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '>') {
            rest.push_back(text[index]);
            continue;
        }
        // Each redirection overwrites the one before, so the last wins: "dir > a >> b" appends to
        // "b" and leaves "a" alone.
        command.appendOutput = index + 1 < text.size() && text[index + 1] == '>';
        index += command.appendOutput ? 2 : 1;
        while (index < text.size() && isBlank(text[index])) {
            ++index;
        }
        const std::size_t start = index;
        while (index < text.size() && !isBlank(text[index]) && text[index] != '>') {
            ++index;
        }
        // With nothing after '>' the target is set but empty, which callers can tell from no
        // redirection at all.
        command.outputTarget = std::string(text.substr(start, index - start));
        // Steps back because the loop's own increment follows; without it the character that ended
        // the target would be skipped, and a second '>' there missed.
        --index;
        rest.push_back(' ');
    }

    std::string_view line = trimmed(rest);
    constexpr std::string_view kWordEnds = " \t/\\.+;=,";
    // The character found stays in the arguments: "cd.." splits into "CD" and "..". A line that
    // starts with one of them gets an empty name.
    std::size_t wordEnd = line.find_first_of(kWordEnds);
    // "c:" is a drive change; the colon ends its word ("c:\windows" is not a command).
    if (line.size() >= 2 && line[1] == ':') {
        wordEnd = 2;
    }
    if (wordEnd == std::string_view::npos) {
        wordEnd = line.size();
    }
    command.name = upperAscii(line.substr(0, wordEnd));
    command.arguments = std::string(trimmed(line.substr(wordEnd)));
    return command;
}

// The words are copies and may outlive text. Runs of blanks count as one separator.
std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t index = 0;
    while (index < text.size()) {
        while (index < text.size() && isBlank(text[index])) {
            ++index;
        }
        const std::size_t start = index;
        while (index < text.size() && !isBlank(text[index])) {
            ++index;
        }
        // Blanks at the end of the text leave index equal to start; the test keeps them from
        // adding an empty word.
        if (index > start) {
            words.emplace_back(text.substr(start, index - start));
        }
    }
    return words;
}

}  // namespace tavro
