// SPDX-License-Identifier: MIT
#include "browser/cursor_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

// Checks decideKey, which takes the entry table, the cursor and one key and returns a new cursor
// with an action. The move tests feed a sequence of keys, passing each returned cursor into the
// next call, and compare the final position with cursorAt. The command tests press one key on
// entry 1 and check the action and that the cursor's index stays. No screen is needed, since the
// decision is a plain return value.
const std::string kUp("\0H", 2);
// These keys are two bytes, a zero and a letter or sign. The length has to be given because a
// string built from the bare literal would end at the zero and be empty.
const std::string kDown("\0P", 2);
const std::string kLeft("\0K", 2);
const std::string kRight("\0M", 2);
const std::string kF1("\0;", 2);
const std::string kF2("\0<", 2);
const std::string kF3("\0=", 2);
const std::string kF4("\0>", 2);
const std::string kHome("\0G", 2);
const std::string kPageUp("\0I", 2);
const std::string kPageDown("\0Q", 2);
// Enter and Esc are single bytes without a zero in front, so no length is needed.
const std::string kEnter("\r");
const std::string kEsc("\x1b");

// Where entry `index` stands, from the place table of the list; every page of 45 has the same
// places.
SelectionCursor cursorAt(int index) {
    // The remainder restarts the places on each page: entry 45 gives place 45, entry 46 gives
    // place 1 and entry 61 gives place 16, column 20, row 1. The index must be at least 1.
    const int place = (index - 1) % 45 + 1;
    if (place <= 15) {
        return {index, 5, place};
    }
    if (place <= 30) {
        return {index, 20, place - 15};
    }
    return {index, 35, place - 30};
}

EntryTable pictures(int count) {
    EntryTable entries;
    entries.count = count;
    for (int number = 1; number <= count; ++number) {
        // Slots count from 1. The names all end in RLE, so the move cases work on pictures alone.
        entries.name(number) = "P" + std::to_string(number) + ".RLE";
    }
    return entries;
}

std::vector<std::string> times(int count, const std::string& key) {
    return std::vector<std::string>(static_cast<std::size_t>(count), key);
}

// start and end are entry numbers; the test derives column and row from them with cursorAt.
// lastAction belongs to the last key, so earlier actions of a sequence are not checked.
struct MoveCase {
    const char* name;
    int count;
    int start;
    std::vector<std::string> keys;
    int end;
    KeyAction lastAction;
};

void PrintTo(const MoveCase& moveCase, std::ostream* out) {
    *out << moveCase.name;
}

class CursorMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CursorMoves, KeySequence) {
    const MoveCase& c = GetParam();
    const EntryTable entries = pictures(c.count);
    SelectionCursor cursor = cursorAt(c.start);
    KeyAction action = KeyAction::None;
    for (const std::string& key : c.keys) {
        const KeyDecision decision = decideKey(entries, cursor, key);
        // The returned cursor goes into the next call; without this, repeated keys would start
        // from the same entry.
        cursor = decision.cursor;
        action = decision.action;
    }
    const SelectionCursor expected = cursorAt(c.end);
    // Index, column and row are compared together, so a right index with a stale position fails
    // too.
    EXPECT_EQ((std::vector{cursor.index, cursor.column, cursor.row}),
              (std::vector{expected.index, expected.column, expected.row}));
    EXPECT_EQ(action, c.lastAction);
}

using enum KeyAction;

// Right and Left go to the first entry of the neighbouring column: from 9 Right gives 16, and from
// 38 Left gives 16. From 31, twenty times Down makes 14 moves to 45 and then does nothing, so the
// last action is None. PgDn from 38 gives 46, the next page's first entry. PgUp from 199, on the
// page from 181, gives 136. On page five, Right from 182 gives 196, but a second one would need
// entry 211 and there are 200.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorMoves,
    ::testing::Values(
        MoveCase{"down_moves_one_row", 20, 3, {kDown}, 4, MovedInColumn},
        MoveCase{"up_moves_one_row", 20, 3, {kUp}, 2, MovedInColumn},
        MoveCase{"single_entry_down", 1, 1, {kDown}, 1, None},
        MoveCase{"single_entry_up", 1, 1, {kUp}, 1, None},
        MoveCase{"single_entry_right", 1, 1, {kRight}, 1, None},
        MoveCase{"single_entry_left", 1, 1, {kLeft}, 1, None},
        MoveCase{"down_stops_at_last_entry", 7, 7, {kDown}, 7, None},
        MoveCase{"down_stops_at_row_fifteen", 20, 15, {kDown}, 15, None},
        MoveCase{"down_stops_at_row_fifteen_second_column", 40, 30, {kDown}, 30, None},
        MoveCase{"right_from_row_fifteen", 16, 15, {kRight}, 16, MovedToColumn},
        MoveCase{"up_on_first_row_first_column", 40, 1, {kUp}, 1, None},
        MoveCase{"up_on_first_row_no_wrap_back", 40, 16, {kUp}, 16, None},
        MoveCase{"up_on_first_row_third_column", 40, 31, {kUp}, 31, None},
        MoveCase{"right_goes_to_first_row_not_same_row", 40, 9, {kRight}, 16, MovedToColumn},
        MoveCase{"right_twice_reaches_third_column", 200, 5, {kRight, kRight}, 31, MovedToColumn},
        MoveCase{
            "right_from_third_column_does_nothing", 200, 5, {kRight, kRight, kRight}, 31, None},
        MoveCase{"right_needs_a_sixteenth_entry", 15, 4, {kRight}, 4, None},
        MoveCase{"right_needs_a_thirty_first_entry", 30, 20, {kRight}, 20, None},
        MoveCase{"right_to_lone_thirty_first", 31, 20, {kRight}, 31, MovedToColumn},
        MoveCase{"down_on_lone_thirty_first", 31, 31, {kDown}, 31, None},
        MoveCase{"left_from_third_column", 45, 38, {kLeft}, 16, MovedToColumn},
        MoveCase{"left_from_second_column", 45, 22, {kLeft}, 1, MovedToColumn},
        MoveCase{"left_from_first_column", 45, 9, {kLeft}, 9, None},
        MoveCase{"sixty_entries_cap_at_forty_five", 60, 31, times(20, kDown), 45, None},
        // On later pages the same rules hold, counted from the page's first entry.
        MoveCase{"page_two_down_stops_at_last_entry", 60, 46, times(20, kDown), 60, None},
        MoveCase{"page_two_down_stops_at_row_fifteen", 100, 46, times(20, kDown), 60, None},
        MoveCase{"page_two_up_stops_at_first_row", 100, 61, {kUp}, 61, None},
        MoveCase{"page_two_right_needs_its_sixteenth", 60, 50, {kRight}, 50, None},
        MoveCase{"page_two_right_to_lone_sixteenth", 61, 50, {kRight}, 61, MovedToColumn},
        MoveCase{"page_two_left_from_first_column", 100, 50, {kLeft}, 50, None},
        MoveCase{"page_three_right_twice", 200, 95, {kRight, kRight}, 121, MovedToColumn},
        MoveCase{"page_three_right_from_third_column", 200, 125, {kRight}, 125, None},
        MoveCase{"page_three_left_twice", 200, 125, {kLeft, kLeft}, 91, MovedToColumn},
        MoveCase{"page_five_right_needs_a_thirty_first", 200, 182, {kRight, kRight}, 196, None},
        MoveCase{"page_down_to_next_pages_first", 100, 38, {kPageDown}, 46, TurnedPage},
        MoveCase{"page_down_onto_lone_entry", 46, 45, {kPageDown}, 46, TurnedPage},
        MoveCase{"page_down_on_last_page", 60, 60, {kPageDown}, 60, None},
        MoveCase{"page_down_on_only_page", 45, 9, {kPageDown}, 9, None},
        MoveCase{"page_down_past_fifth_page", 200, 181, {kPageDown}, 181, None},
        MoveCase{"page_up_to_previous_pages_first", 200, 199, {kPageUp}, 136, TurnedPage},
        MoveCase{"page_up_on_first_page", 60, 17, {kPageUp}, 17, None},
        MoveCase{"empty_table_pages", 0, 1, {kPageDown, kPageUp}, 1, None},
        MoveCase{"other_keys_change_nothing", 40, 17, {kEsc, "a", "7", kHome}, 17, None},
        MoveCase{"key_matches_in_length_too", 40, 17, {"H", "P", std::string("\0", 1)}, 17, None}),
    [](const auto& param) { return std::string(param.param.name); });

struct CommandCase {
    const char* name;
    int count;
    std::string selectedName;  // name slot 1
    std::string key;
    KeyAction action;
};

void PrintTo(const CommandCase& commandCase, std::ostream* out) {
    *out << commandCase.name;
}

class CursorCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CursorCommands, ActionAndCursorKept) {
    const CommandCase& c = GetParam();
    EntryTable entries;
    entries.count = c.count;
    // Slot 1 is written even when the count is 0. That leaves a name behind in an empty table, and
    // the cases with count 0 check that Enter and F4 go by the count and not by this leftover.
    entries.name(1) = c.selectedName;
    const KeyDecision decision = decideKey(entries, cursorAt(1), c.key);
    EXPECT_EQ(decision.action, c.action);
    // The cursor's index stays on the entry the command applies to, whatever the action.
    EXPECT_EQ(decision.cursor.index, 1);
}

// The kind of an entry is decided by its name alone: the ending RLE in capitals makes a picture,
// even without a dot as in MYRLE, while MY.rle is treated as a directory. The names "." and ".."
// have their own actions. F4 works on pictures only. In an empty table F1, F2 and F3 still act,
// while Enter, F4 and Down give None.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorCommands,
    ::testing::Values(
        CommandCase{"enter_on_picture", 1, "SUNSET.RLE", kEnter, ChoosePicture},
        CommandCase{"enter_on_directory_named_like_a_picture", 1, "SCENES.RLE", kEnter,
                    ChoosePicture},
        CommandCase{"enter_on_name_ending_in_rle", 1, "MYRLE", kEnter, ChoosePicture},
        CommandCase{"enter_on_lower_case_rle_is_a_directory", 1, "MY.rle", kEnter, EnterDirectory},
        CommandCase{"enter_on_self", 1, ".", kEnter, ListAgain},
        CommandCase{"enter_on_parent", 1, "..", kEnter, EnterParent},
        CommandCase{"enter_on_directory", 1, "ARCHIVE.OLD", kEnter, EnterDirectory},
        CommandCase{"f1_shows_information", 1, "OLD", kF1, ShowInfoPage},
        CommandCase{"f2_changes_drive", 1, "OLD", kF2, ChangeDrive},
        CommandCase{"f3_quits", 1, "OLD", kF3, Quit},
        CommandCase{"f4_on_picture_previews", 1, "SUNSET.RLE", kF4, Preview},
        CommandCase{"f4_on_directory_does_nothing", 1, "ARCHIVE.OLD", kF4, None},
        CommandCase{"f4_on_parent_does_nothing", 1, "..", kF4, None},
        CommandCase{"empty_table_f4_ignores_leftover_picture", 0, "SUNSET.RLE", kF4, None},
        CommandCase{"empty_table_enter_ignores_leftover_directory", 0, "OLD", kEnter, None},
        CommandCase{"empty_table_enter_ignores_leftover_picture", 0, "SUNSET.RLE", kEnter, None},
        CommandCase{"empty_table_f1", 0, "", kF1, ShowInfoPage},
        CommandCase{"empty_table_f2", 0, "", kF2, ChangeDrive},
        CommandCase{"empty_table_f3", 0, "", kF3, Quit},
        CommandCase{"empty_table_cursor_keys", 0, "OLD", kDown, None}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavro
