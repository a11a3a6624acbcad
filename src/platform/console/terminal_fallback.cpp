// SPDX-License-Identifier: MIT
#include "platform/console/terminal_fallback.hpp"

namespace tavro {

namespace {

constexpr std::string_view kNcursesTerm = "ncurses-term";

// xterm-256color claims more than a 16-colour terminal has, but the program draws with the 16
// colours alone, which every xterm-like terminal shows; plain xterm would fall back to eight
// and bold where the name says so.
bool tellsOf256Colours(std::string_view type) {
    return type.find("256") != std::string_view::npos ||
           type.find("direct") != std::string_view::npos;
}

}  // namespace

std::optional<TerminalFallback> terminalFallbackFor(std::string_view type) {
    // Before xterm-*: xterm-kitty's description comes with kitty.
    if (type.starts_with("kitty") || type.ends_with("-kitty")) {
        return TerminalFallback{"xterm-256color", "kitty-terminfo"};
    }
    if (type.starts_with("foot")) {
        return TerminalFallback{"xterm-256color", "foot-terminfo"};
    }
    if (type.starts_with("alacritty")) {
        return TerminalFallback{"xterm-256color", kNcursesTerm};
    }
    if (type.starts_with("xterm-") || type.starts_with("gnome") || type.starts_with("konsole") ||
        type.starts_with("putty")) {
        return TerminalFallback{tellsOf256Colours(type) ? "xterm-256color" : "xterm", kNcursesTerm};
    }
    if (type.starts_with("screen")) {
        return TerminalFallback{"screen-256color", kNcursesTerm};
    }
    if (type.starts_with("tmux")) {
        return TerminalFallback{"tmux-256color", kNcursesTerm};
    }
    if (type.starts_with("rxvt")) {
        return TerminalFallback{"rxvt-unicode-256color", kNcursesTerm};
    }
    return std::nullopt;
}

}  // namespace tavro
