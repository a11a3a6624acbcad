// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

namespace tavro {

// A terminal type whose description the base terminfo set ships, for a terminal of a known
// family whose own description is not installed, and the Debian package that holds that one.
struct TerminalFallback {
    std::string_view type;
    std::string_view package;
};

// The xterm-like families fall back to xterm-256color: xterm-*, gnome*, konsole* and putty* to
// xterm where the name tells of no 256 colours, alacritty*, foot*, kitty* and *-kitty always
// (those terminals all show 256); screen*, tmux* and rxvt* to their 256-colour forms. nullopt
// for any other name.
std::optional<TerminalFallback> terminalFallbackFor(std::string_view type);

}  // namespace tavro
