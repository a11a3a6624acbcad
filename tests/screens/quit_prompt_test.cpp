// SPDX-License-Identifier: MIT
#include "screens/quit_prompt.hpp"

#include <gtest/gtest.h>

#include "support/screen_snapshots.hpp"

namespace tavro {
namespace {

using testing::ColourPicture;
using testing::screenOf;
using testing::SnapshotBackend;

// The prompt must overwrite only its own cells and use the caller's colours; the screen is cleared
// after the key, not before it.
TEST(QuitPrompt, WritesOverTheScreenInTheColoursInEffectThenClears) {
    SnapshotBackend backend({"x"});
    Console console(backend);
    ProgramState state;
    // These colours differ from those in effect at the call, so the picture shows which cells the
    // prompt touched.
    console.setColors(14, 1);
    console.moveTo(18, 25);
    console.write(std::string(30, '#'));
    // As after F3 on a directory entry.
    console.setColors(8, 0);

    const Ending ending = quitPrompt(state, console);

    ASSERT_EQ(backend.atKeyWaits.size(), 1U);
    EXPECT_EQ(backend.atKeyWaits[0].text,
              screenOf({"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                        std::string(24, ' ') + "#####<PRESS ANY KEY>##########"}));
    ColourPicture colours(7, 0);
    colours.paint(18, 25, 30, 14, 1);
    // Painted after the 30 cells of the old text, so it wins where they overlap. The prompt takes
    // columns 30 to 44, leaving 5 old characters before it and 10 behind.
    colours.paint(18, 30, 15, 8, 0);
    EXPECT_EQ(backend.atKeyWaits[0].colors, colours.text());

    EXPECT_EQ(state.lastKey, "x");
    // Leaving by this prompt is a normal end: status 0 and no failure.
    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_FALSE(ending.failure);
    // The cleared screen reached the back end, not only the cells.
    EXPECT_EQ(screenText(backend.presented()), screenOf({}));
}

}  // namespace
}  // namespace tavro
