// SPDX-License-Identifier: MIT
#include "platform/console/terminal_fallback.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavro {
namespace {

// Checks terminalFallbackFor against a table that pairs a terminal type with the description to
// use in its place and the package to name with it. One loop walks the table: a row whose fallback
// is nullptr must give an empty result, and any other row must match in both type and package. The
// color count in a name matters as well as its family, so "konsole-256color" must give
// "xterm-256color" but "konsole-16color" must give "xterm".
struct FallbackCase {
    const char* type;
    const char* fallback;  // nullptr: none
    const char* package;
};

// The terminals README names, and the families around them.
constexpr FallbackCase kCases[] = {
    {"xterm-16color", "xterm", "ncurses-term"},
    {"xterm-88color", "xterm", "ncurses-term"},
    {"xterm-direct", "xterm-256color", "ncurses-term"},
    {"xterm-kitty", "xterm-256color", "kitty-terminfo"},
    {"kitty", "xterm-256color", "kitty-terminfo"},
    {"kitty-direct", "xterm-256color", "kitty-terminfo"},
    {"foot", "xterm-256color", "foot-terminfo"},
    {"foot-direct", "xterm-256color", "foot-terminfo"},
    {"alacritty", "xterm-256color", "ncurses-term"},
    {"gnome-256color", "xterm-256color", "ncurses-term"},
    {"gnome", "xterm", "ncurses-term"},
    {"konsole-256color", "xterm-256color", "ncurses-term"},
    {"konsole-16color", "xterm", "ncurses-term"},
    {"putty-256color", "xterm-256color", "ncurses-term"},
    {"putty", "xterm", "ncurses-term"},
    {"screen.xterm-new", "screen-256color", "ncurses-term"},
    {"screen-16color", "screen-256color", "ncurses-term"},
    {"tmux-direct", "tmux-256color", "ncurses-term"},
    {"rxvt-unicode", "rxvt-unicode-256color", "ncurses-term"},
    {"rxvt-88color", "rxvt-unicode-256color", "ncurses-term"},
    // No family: the user is told what to try instead.
    {"xterm", nullptr, nullptr},
    {"vt340", nullptr, nullptr},
    {"linux-16color", nullptr, nullptr},
    {"xtermx", nullptr, nullptr},
    {"", nullptr, nullptr},
};

TEST(TerminalFallback, KnownFamiliesFallBackToABaseDescription) {
    for (const FallbackCase& fallbackCase : kCases) {
        const std::optional<TerminalFallback> found = terminalFallbackFor(fallbackCase.type);
        if (fallbackCase.fallback == nullptr) {
            EXPECT_FALSE(found.has_value()) << fallbackCase.type;
            // An empty optional must not be dereferenced, so the row ends here and its package is
            // never compared.
            continue;
        }
        // ASSERT ends the whole test at a row without a result, because the two lines below
        // dereference it; a mere mismatch there still lets later rows run.
        ASSERT_TRUE(found.has_value()) << fallbackCase.type;
        EXPECT_EQ(found->type, fallbackCase.fallback) << fallbackCase.type;
        EXPECT_EQ(found->package, fallbackCase.package) << fallbackCase.type;
    }
}

}  // namespace
}  // namespace tavro
