// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "core/program_state.hpp"

namespace tavro {

// What the Select stage does once the key has been read, apart from moving the cursor.
enum class KeyAction {
    None,            // no rule applied, or a cursor key that cannot move: Panel
    MovedInColumn,   // Up or Down: Panel
    MovedToColumn,   // Right or Left: Select
    TurnedPage,      // PgDn or PgUp onto another page: Redraw draws it
    ShowInfoPage,    // F1: InfoPage, then Redraw
    ChoosePicture,   // Enter on a picture: Build
    ListAgain,       // Enter on ".": Scan without a command
    EnterParent,     // Enter on "..": "cd .." then Scan
    EnterDirectory,  // Enter on any other entry: "cd NAME" then Scan
    ChangeDrive,     // F2
    Quit,            // F3
    Preview,         // F4 on a picture: the preview, then the browser again
};

struct KeyDecision {
    SelectionCursor cursor;
    KeyAction action = KeyAction::None;
};

// The key rules of the browse loop, tested in their order; the first that matches wins. Up,
// Down, Right and Left keep to the cursor's page; PgDn and PgUp put the cursor on the first
// entry of the next or previous page, when there is one.
// With an empty table Enter does nothing: the name slots then hold only leftovers of an earlier
// listing.
KeyDecision decideKey(const EntryTable& entries, SelectionCursor cursor, std::string_view key);

}  // namespace tavro
