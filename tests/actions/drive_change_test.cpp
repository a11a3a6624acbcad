// SPDX-License-Identifier: MIT
#include "actions/drive_change.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.hpp"
#include "support/screen_snapshots.hpp"
#include "support/temp_drives.hpp"

namespace tavro {
namespace {

using testing::ColourPicture;
using testing::screenOf;
using testing::TempDrives;
using testing::World;

// Plays keys into the drive prompt and checks the stage that follows, the current drive, the beeps
// and the screen at each key wait. Both tests end in the Scan stage, whether or not the chosen
// letter has a drive behind it.
const std::string kPrompt = "NEW DRIVE (A, B, C ...) ?";

TEST(DriveChange, RefusesAllButLettersThenMakesTheDriveCurrent) {
    TempDrives drives;
    drives.folder('D', "GAMES");
    // `@` and `[` stand directly before `A` and after `Z` in ASCII, as the backquote and `{` do
    // around the small letters, so they test both ends of each range. The last two keys begin with
    // a NUL and need their length given.
    const std::vector<std::string> refused{
        "1", "[", "{", "@", "`", " ", "\r", "\x1b", std::string("\0;", 2), std::string("\0P", 2)};
    std::vector<std::string> keys = refused;
    keys.push_back("d");
    World world(drives, keys);
    ProgramState state;
    // As after F2 on a directory entry: the prompt takes these colours.
    world.console.setColors(8, 0);

    const StageOutcome next = changeDrive(state, world.services);

    EXPECT_EQ(std::get<Stage>(next), Stage::Scan);
    EXPECT_EQ(state.lastKey, "d");
    EXPECT_EQ(world.shell.drives().currentLetter(), 'D');
    // One beep for each of the ten refused keys and none for the accepted letter, which makes
    // eleven key waits in all.
    EXPECT_EQ(world.backend.beeps(), static_cast<int>(refused.size()));
    ASSERT_EQ(world.backend.atKeyWaits.size(), keys.size());
    ColourPicture colours(8, 0);
    for (const testing::Snapshot& shown : world.backend.atKeyWaits) {
        EXPECT_EQ(shown.text, screenOf({kPrompt}));
        EXPECT_EQ(shown.colors, colours.text());
    }
    // The letter itself is never echoed.
    EXPECT_EQ(screenText(world.console.cells()), screenOf({kPrompt}));
}

TEST(DriveChange, LetterWithNothingBehindItLeavesTheCurrentDrive) {
    TempDrives drives;
    World world(drives, {"Q"});
    ProgramState state;

    EXPECT_EQ(std::get<Stage>(changeDrive(state, world.services)), Stage::Scan);

    // Q passes as a letter, but no such drive was set up, so C stays current and the message
    // follows on row 2.
    EXPECT_EQ(world.shell.drives().currentLetter(), 'C');
    EXPECT_EQ(screenText(world.console.cells()),
              screenOf({kPrompt, std::string(messages::kInvalidDrive)}));
}

}  // namespace
}  // namespace tavro
