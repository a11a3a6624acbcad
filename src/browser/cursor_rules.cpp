// SPDX-License-Identifier: MIT
#include "browser/cursor_rules.hpp"

#include <algorithm>
#include <string>

#include "browser/list_pages.hpp"
#include "core/key_texts.hpp"

namespace tavro {

namespace {

using namespace keys;

// Turns one key and the present cursor into a new cursor and an action, without drawing or
// changing any state; select carries the result out. A cursor holds the same place twice, as a
// table index and as a screen column (5, 20 or 35) with a row from 1 to 15, so every rule that
// moves must change both together. Up and Down shift index and row by one, while the other moves
// land on row 1.
KeyDecision moveToColumn(int index, int column) {
    return {SelectionCursor{.index = index, .column = column, .row = 1}, KeyAction::MovedToColumn};
}

KeyDecision enter(const EntryTable& entries, SelectionCursor cursor) {
    if (cursor.index > entries.count) {
        return {cursor, KeyAction::None};
    }
    const std::string& name = entries.name(cursor.index);
    // The picture test comes first, so a directory whose name passes isPicture is chosen as a
    // picture, not entered.
    if (isPicture(name)) {
        return {cursor, KeyAction::ChoosePicture};
    }
    if (name == ".") {
        return {cursor, KeyAction::ListAgain};
    }
    if (name == "..") {
        return {cursor, KeyAction::EnterParent};
    }
    return {cursor, KeyAction::EnterDirectory};
}

KeyDecision turnToPageAt(int first) {
    return {SelectionCursor{.index = first, .column = 5, .row = 1}, KeyAction::TurnedPage};
}

}  // namespace

KeyDecision decideKey(const EntryTable& entries, SelectionCursor cursor, std::string_view key) {
    const int count = entries.count;
    // The column rules look at the cursor's page alone: `place` 1 to 45 is the cursor's place on
    // it, `onPage` how many entries the page holds.
    const int first = firstEntryOnPage(pageOf(cursor.index));
    // With 120 entries and index 95, first is 91, place is 5 and onPage is 30.
    const int place = cursor.index - first + 1;
    const int onPage = std::min(count - first + 1, kPageEntries);
    // The row limit stops at the foot of a column; the count limit stops at the last entry of a
    // shorter one.
    if (key == kDown && cursor.index < count && cursor.row < 15) {
        return {{cursor.index + 1, cursor.column, cursor.row + 1}, KeyAction::MovedInColumn};
    }
    if (key == kUp && cursor.row > 1) {
        return {{cursor.index - 1, cursor.column, cursor.row - 1}, KeyAction::MovedInColumn};
    }
    if (key == kF1) {
        return {cursor, KeyAction::ShowInfoPage};
    }
    if (key == kEnter) {
        return enter(entries, cursor);
    }
    if (key == kF2) {
        return {cursor, KeyAction::ChangeDrive};
    }
    if (key == kF3) {
        return {cursor, KeyAction::Quit};
    }
    if (key == kF4 && cursor.index <= count && isPicture(entries.name(cursor.index))) {
        return {cursor, KeyAction::Preview};
    }
    if (key == kRight && onPage > 15 && place < 16) {
        return moveToColumn(first + 15, 20);
    }
    // Places 1 to 15 were taken by the rule above, so this one serves only the second column.
    if (key == kRight && onPage > 30 && place < 31) {
        return moveToColumn(first + 30, 35);
    }
    // Must precede the next rule, which would also match here and skip the second column.
    if (key == kLeft && place > 30) {
        return moveToColumn(first + 15, 20);
    }
    if (key == kLeft && place > 15) {
        return moveToColumn(first, 5);
    }
    // With 90 entries page 2 starts at 46, and 91 is past the end, so no empty page opens.
    if (key == kPageDown && first + kPageEntries <= count) {
        return turnToPageAt(first + kPageEntries);
    }
    if (key == kPageUp && first > 1) {
        return turnToPageAt(first - kPageEntries);
    }
    return {cursor, KeyAction::None};
}

}  // namespace tavro
