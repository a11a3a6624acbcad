// SPDX-License-Identifier: MIT
#include "browser/key_wait.hpp"

#include "browser/browser_screen.hpp"

namespace tavro {

std::string keyOnHighlight(const ProgramState& state, Console& console) {
    const SelectionCursor cursor = state.cursor;
    // With an empty table slot 1 holds only what an earlier listing left there, and its row is
    // the frame's bottom border: nothing is highlighted.
    const bool hasEntry = cursor.index <= state.entries.count;

    if (hasEntry) {
        drawEntry(state, console, cursor.index, cursor.row + 5, cursor.column, Look::Highlighted);
    }
    std::string key = console.waitKey();
    if (hasEntry) {
        drawEntry(state, console, cursor.index, cursor.row + 5, cursor.column, Look::Normal);
    } else {
        // Nothing is drawn, but the colours are those the restore leaves, in which the prompts
        // after F2 and F3 are written: not the panel's yellow.
        setEntryColors(state, console, cursor.index, Look::Normal);
    }
    return key;
}

}  // namespace tavro
