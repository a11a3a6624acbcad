// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// A terminfo string of the terminal type set up now, or "" when the terminal lacks it.
std::string_view capability(const char* name);

// The description the terminal is drawn with: TERM's own, or, when a terminal of a known family
// lacks its description, one that every system has.
struct ChosenType {
    bool usable = false;
    // The fallback's name; empty for TERM's own description.
    std::string fallback;
    // What is said on standard error about the fallback, or why there is no terminal.
    std::string note;
};

// TERM's description if it is known, else a fallback for its family if that one is; the note
// says why neither would do (TERM unset, unknown, or without cursor addressing).
ChosenType chooseTerminalType();

}  // namespace tavro
