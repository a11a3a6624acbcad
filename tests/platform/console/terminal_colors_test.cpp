// SPDX-License-Identifier: MIT
#include "platform/console/terminal_colors.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace tavro {
namespace {

// DOS has blue in bit 0 and red in bit 2, ANSI the other way round; green and the brightness bit 8
// stay. Bright blue 9 (1001) becomes 12 (1100). The swap undoes itself, so one table serves both
// directions.
TEST(TerminalColors, SwapsBlueAndRedBitsKeepingBrightness) {
    struct {
        int dos;
        int ansi;
    } const cases[] = {{0, 0}, {1, 4}, {2, 2}, {3, 6}, {4, 1}, {6, 3}, {7, 7}, {9, 12}, {14, 11}};
    for (const auto& entry : cases) {
        EXPECT_EQ(ansiFromDos(entry.dos), entry.ansi) << "DOS " << entry.dos;
        EXPECT_EQ(dosFromAnsi(entry.ansi), entry.dos) << "ANSI " << entry.ansi;
    }
}

TEST(TerminalColors, DepthFollowsColoursAndPairs) {
    EXPECT_EQ(colorDepthFor(true, 256, 65536), ColorDepth::Sixteen);
    EXPECT_EQ(colorDepthFor(true, 16, 256), ColorDepth::Sixteen);
    EXPECT_EQ(colorDepthFor(true, 8, 64), ColorDepth::Eight);
    // Colours alone are not enough: 256 of them with 64 pairs still means eight, since 16
    // foregrounds on 8 backgrounds need 128 pairs.
    EXPECT_EQ(colorDepthFor(true, 256, 64), ColorDepth::Eight);
    EXPECT_EQ(colorDepthFor(false, 0, 0), ColorDepth::Monochrome);
}

// Every DOS colour combination must come out as its own colours through the pair it gets,
// within the pairs the terminal has, and grey on black must be pair 0 (the cleared cell).
TEST(TerminalColors, EveryCombinationDrawsItsOwnColours) {
    for (ColorDepth depth : {ColorDepth::Sixteen, ColorDepth::Eight}) {
        std::set<std::pair<int, bool>> looks;
        for (int background = 0; background <= 7; ++background) {
            for (int foreground = 0; foreground <= 15; ++foreground) {
                const CellLook look = cellLookFor(foreground, background, depth);
                // The range is asserted, not just expected, so that a bad pair number ends the
                // test before pairColors is asked about it.
                ASSERT_GE(look.pair, 0);
                ASSERT_LT(look.pair, pairCount(depth));
                const PairColors colors = pairColors(look.pair, depth);
                // With sixteen colours the pair itself holds the bright foreground. With eight it
                // holds 0 to 7 and bold adds the 8, so 15 is shown as 7 plus bold.
                const int shownForeground = dosFromAnsi(colors.foreground) | (look.bold ? 8 : 0);
                EXPECT_EQ(shownForeground, foreground) << foreground << " on " << background;
                EXPECT_EQ(dosFromAnsi(colors.background), background);
                EXPECT_FALSE(look.reverse);
                looks.insert({look.pair, look.bold});
            }
        }
        // 16 foregrounds times 8 backgrounds give 128 looks, so no two combinations share one.
        // With eight colours, bold is what separates two foregrounds on the same pair.
        EXPECT_EQ(looks.size(), 128u);
        EXPECT_EQ(cellLookFor(7, 0, depth).pair, 0);
        EXPECT_FALSE(cellLookFor(7, 0, depth).bold);
    }
    // Where 16 colours exist, brightness is a colour of its own and never bold.
    EXPECT_FALSE(cellLookFor(15, 1, ColorDepth::Sixteen).bold);
    EXPECT_TRUE(cellLookFor(15, 1, ColorDepth::Eight).bold);
}

// Without colours everything uses pair 0. Blue on grey turns into reverse without bold, and bright
// white on black into bold without reverse.
TEST(TerminalColors, MonochromeShowsBrightAsBoldAndBackgroundAsReverse) {
    const CellLook title = cellLookFor(1, 7, ColorDepth::Monochrome);
    EXPECT_EQ(title.pair, 0);
    EXPECT_TRUE(title.reverse);
    EXPECT_FALSE(title.bold);
    const CellLook picture = cellLookFor(15, 0, ColorDepth::Monochrome);
    EXPECT_TRUE(picture.bold);
    EXPECT_FALSE(picture.reverse);
}

}  // namespace
}  // namespace tavro
