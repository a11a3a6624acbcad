// SPDX-License-Identifier: MIT
#include "picture/picture_renderer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "picture/bitmap.hpp"
#include "picture/vga_palette.hpp"

namespace tavro {
namespace {

// Tests how a bitmap becomes a grid of coloured text cells: which console colour a pixel gets,
// where the picture lies on the screen and how edges inside a cell are drawn. Most tests build a
// small rule-based picture with vgaPicture, pass it through rendered and look at single cells with
// cellAt. They compare the colours a cell shows, not its raw fields, because the same look can be
// stored in several ways. The constants are the block characters' codes in code page 437.
constexpr std::uint8_t kUpperHalf = 223;
constexpr std::uint8_t kLowerHalf = 220;
constexpr std::uint8_t kFullBlock = 219;
constexpr std::uint8_t kLeftHalf = 221;
constexpr std::uint8_t kRightHalf = 222;

// A picture in the VGA palette, pixel by pixel.
Bitmap vgaPicture(int width, int height, const std::function<std::uint8_t(int, int)>& colourAt) {
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitCount = 4;
    bitmap.compression = Compression::Rle4;
    bitmap.palette.assign(kVgaPalette.begin(), kVgaPalette.end());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bitmap.pixels.push_back(colourAt(x, y));
        }
    }
    return bitmap;
}

}  // namespace

// GoogleTest finds this through the namespace of PictureArea, so it has to stand in tavro itself,
// outside the unnamed namespace. The first case of the area test prints as "columns 8+64, rows
// 0+24".
void PrintTo(const PictureArea& area, std::ostream* out) {
    *out << "columns " << area.column << "+" << area.columns << ", rows " << area.row << "+"
         << area.rows;
}

namespace {

const PictureCell& cellAt(const PictureGrid& grid, int column, int row) {
    return grid[static_cast<std::size_t>(row * kPictureColumns + column)];
}

// The colours that a cell shows on the screen.
std::set<int> shownColours(const PictureCell& cell) {
    // A blank hides its foreground and a full block its background, so the hidden colour is left
    // out. A half block with two equal colours gives a set of one, the same as a flat cell.
    switch (cell.character) {
        case ' ':
            return {cell.background};
        case kFullBlock:
            return {cell.foreground};
        case kUpperHalf:
        case kLowerHalf:
        case kLeftHalf:
        case kRightHalf:
            return {cell.foreground, cell.background};
        default:
            ADD_FAILURE() << "not a block character: " << int{cell.character};
            return {};
    }
}

// The grid, on a host with libchafa installed.
PictureGrid rendered(const Bitmap& bitmap) {
    Expected<PictureGrid> grid = renderPicture(bitmap);
    if (!grid) {
        // ASSERT macros need a function that returns void, so the failure is recorded here and an
        // empty value returned.
        ADD_FAILURE() << grid.failure().message << ": " << grid.failure().hostDetail;
        return {};
    }
    return *grid;
}

// Every cell of the grid is one of the six characters, and has console colours.
void expectOnlyBlocks(const PictureGrid& grid) {
    for (const PictureCell& cell : grid) {
        // Called for its check alone: it records a failure for a character that is not a block.
        shownColours(cell);
        EXPECT_LE(cell.foreground, 15);
        // Backgrounds have only the 8 dark colours, so a bright one such as 14 has to be drawn as
        // the foreground.
        EXPECT_LE(cell.background, 7);
    }
}

TEST(PictureRenderer, EachVgaColourShowsAsItsConsoleColour) {
    for (int colour = 0; colour < 16; ++colour) {
        const PictureGrid grid = rendered(vgaPicture(640, 480, [&](int, int) { return colour; }));
        expectOnlyBlocks(grid);
        for (int row = 0; row < kPictureRows; ++row) {
            // A 640 x 480 picture covers columns 8 to 71; the margins beside it are black.
            for (int column = 8; column < 72; ++column) {
                ASSERT_EQ(shownColours(cellAt(grid, column, row)), std::set<int>{colour})
                    << "colour " << colour << " at column " << column << ", row " << row;
            }
        }
    }
}

// The same goes for 24-bit pictures and colour tables in another order: colours, not indices,
// decide.
TEST(PictureRenderer, ColoursNotIndicesDecide) {
    // Reversing the table puts colour 15 at index 0 and 14 at index 1, so a renderer that used the
    // index would show 0 and 1.
    Bitmap reversed = vgaPicture(64, 48, [](int x, int) { return x < 32 ? 0 : 1; });
    std::reverse(reversed.palette.begin(), reversed.palette.end());
    const PictureGrid fromReversed = rendered(reversed);
    EXPECT_EQ(shownColours(cellAt(fromReversed, 10, 5)), std::set<int>{15});
    EXPECT_EQ(shownColours(cellAt(fromReversed, 60, 5)), std::set<int>{14});

    Bitmap trueColour;
    trueColour.width = 2;
    trueColour.height = 1;
    trueColour.bitCount = 24;
    // Three bytes a pixel, in the order red, green, blue.
    trueColour.pixels = {0, 0, 170, 170, 85, 0};  // VGA blue, then brown
    const PictureGrid fromTrueColour = rendered(trueColour);
    EXPECT_EQ(shownColours(cellAt(fromTrueColour, 20, 12)), std::set<int>{1});
    EXPECT_EQ(shownColours(cellAt(fromTrueColour, 60, 12)), std::set<int>{6});
}

TEST(PictureRenderer, OtherColoursGoToTheNearest) {
    // With the VGA greys at 170 and 85, 128 is 42 from the lighter and 43 from the darker, so it
    // becomes 7, while 100 becomes 8.
    const struct {
        Rgb colour;
        int console;
    } cases[] = {
        {{0, 0, 0}, 0},       {{0, 0, 150}, 1},     {{150, 20, 20}, 4},    {{180, 90, 10}, 6},
        {{128, 128, 128}, 7}, {{100, 100, 100}, 8}, {{250, 250, 240}, 15}, {{240, 240, 60}, 14},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(nearestConsoleColour(example.colour), example.console)
            << int{example.colour.red} << "," << int{example.colour.green} << ","
            << int{example.colour.blue};
    }
    // Palette index and console colour are the same number, which lets the other tests expect the
    // index they drew.
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(nearestConsoleColour(kVgaPalette[colour]), colour);
    }
}

TEST(PictureRenderer, PicturesKeepTheirShapeAndAreCentred) {
    // Areas are column, row, columns, rows, and a cell counts as twice as high as wide. 320 x 200
    // fills 24 rows, or 48 column widths, and 48 * 320 / 200 = 76.8 rounds to 77; the 3 spare
    // columns leave 1 on the left. However thin the picture, it keeps one row or column.
    const struct {
        int width;
        int height;
        PictureArea area;
    } cases[] = {
        {640, 480, {8, 0, 64, 24}},  {320, 240, {8, 0, 64, 24}},  {320, 200, {1, 0, 77, 24}},
        {800, 300, {0, 4, 80, 15}},  {1000, 100, {0, 10, 80, 4}}, {100, 100, {16, 0, 48, 24}},
        {10'000, 1, {0, 11, 80, 1}}, {1, 10'000, {39, 0, 1, 24}}, {1, 1, {16, 0, 48, 24}},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(pictureArea(example.width, example.height), example.area)
            << example.width << " x " << example.height;
    }
}

TEST(PictureRenderer, OutsideThePictureIsBlack) {
    const PictureGrid grid = rendered(vgaPicture(800, 300, [](int, int) { return 15; }));
    expectOnlyBlocks(grid);
    for (int row = 0; row < kPictureRows; ++row) {
        for (int column = 0; column < kPictureColumns; ++column) {
            // The area is 15 rows from row 4, so 4 black rows lie above it and 5 below.
            const bool inside = row >= 4 && row < 19;
            EXPECT_EQ(shownColours(cellAt(grid, column, row)), std::set<int>{inside ? 15 : 0})
                << column << ", " << row;
        }
    }
}

// Quadrants land where they are drawn: the top row of pixels is the top row of cells.
TEST(PictureRenderer, QuadrantsStayInPlace) {
    const PictureGrid grid = rendered(vgaPicture(640, 480, [](int x, int y) {
        return static_cast<std::uint8_t>(y < 240 ? (x < 320 ? 1 : 14) : (x < 320 ? 4 : 10));
    }));
    expectOnlyBlocks(grid);
    // Two opposite corners of each quadrant, so that a shift by a single cell shows.
    const struct {
        int column;
        int row;
        int colour;
    } cases[] = {{8, 0, 1},  {39, 11, 1}, {40, 0, 14},  {71, 11, 14},
                 {8, 12, 4}, {39, 23, 4}, {40, 12, 10}, {71, 23, 10}};
    for (const auto& example : cases) {
        EXPECT_EQ(shownColours(cellAt(grid, example.column, example.row)),
                  std::set<int>{example.colour})
            << example.column << ", " << example.row;
    }
}

// An edge through the middle of a cell gives half blocks with both colours.
TEST(PictureRenderer, EdgesInsideACellUseHalfBlocks) {
    // Cells are 10 x 20 pixels: y = 250 halves row 12, x = 325 halves column 32 (screen 40).
    const PictureGrid across =
        rendered(vgaPicture(640, 480, [](int, int y) { return y < 250 ? 14 : 1; }));
    const PictureCell& split = cellAt(across, 20, 12);
    EXPECT_TRUE(split.character == kUpperHalf || split.character == kLowerHalf)
        << int{split.character};
    EXPECT_EQ(shownColours(split), (std::set<int>{1, 14}));
    // The edge can be drawn with either half block and the colours swapped, so the character
    // decides which field holds the upper colour.
    EXPECT_EQ(split.character == kUpperHalf ? split.foreground : split.background, 14);

    const PictureGrid down =
        rendered(vgaPicture(640, 480, [](int x, int) { return x < 325 ? 2 : 15; }));
    // Column 40 covers x = 320 to 329. The picture is the same from top to bottom, so the row does
    // not matter.
    const PictureCell& halved = cellAt(down, 40, 5);
    EXPECT_TRUE(halved.character == kLeftHalf || halved.character == kRightHalf)
        << int{halved.character};
    EXPECT_EQ(shownColours(halved), (std::set<int>{2, 15}));
    EXPECT_EQ(halved.character == kLeftHalf ? halved.foreground : halved.background, 2);
}

}  // namespace
}  // namespace tavro
