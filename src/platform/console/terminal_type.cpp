// SPDX-License-Identifier: MIT
#include "platform/console/terminal_type.hpp"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "core/messages.hpp"
#include "platform/console/terminal_fallback.hpp"

namespace tavro {

// A terminfo string, or "" when the terminal lacks it.
std::string_view capability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
        return {};
    }
    return value;
}

namespace {

struct TerminalType {
    bool known = false;
    // Without cursor addressing (TERM=dumb) every frame would come out as one garbled line.
    bool addressable = false;
};

// A terminal type for standard output, looked up and let go again.
TerminalType lookUpTerminalType(const char* name) {
    TerminalType type;
    int lookup = 0;
    if (setupterm(const_cast<char*>(name), STDOUT_FILENO, &lookup) == OK) {
        type.known = true;
        type.addressable = !capability("cup").empty();
        del_curterm(cur_term);
    }
    return type;
}

}  // namespace

ChosenType chooseTerminalType() {
    ChosenType chosen;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        chosen.note = messages::terminalTypeUnset();
        return chosen;
    }
    const TerminalType own = lookUpTerminalType(term);
    if (own.known) {
        chosen.usable = own.addressable;
        if (!own.addressable) {
            chosen.note = "TERM=" + std::string(term) + " (no cursor addressing)";
        }
        return chosen;
    }
    if (const std::optional<TerminalFallback> fallback = terminalFallbackFor(term)) {
        const std::string name(fallback->type);
        const TerminalType stand = lookUpTerminalType(name.c_str());
        if (stand.known && stand.addressable) {
            chosen.usable = true;
            chosen.fallback = name;
            chosen.note = messages::terminalFallbackNote(term, fallback->package, name);
            return chosen;
        }
    }
    chosen.note = messages::terminalTypeUnknown(term);
    return chosen;
}

}  // namespace tavro
