// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "core/expected.hpp"
#include "picture/bitmap.hpp"

namespace tavro {

// The screen rows above the last one: the picture's room on the 80 x 25 console.
inline constexpr int kPictureColumns = 80;
inline constexpr int kPictureRows = 24;

// One text cell: a code page 437 character, a foreground 0-15 and a background 0-7.
struct PictureCell {
    std::uint8_t character = ' ';
    std::uint8_t foreground = 0;
    std::uint8_t background = 0;

    friend bool operator==(const PictureCell&, const PictureCell&) = default;
};

// Rows top first, 80 cells each.
using PictureGrid = std::array<PictureCell, kPictureColumns * kPictureRows>;

// Where a picture goes in the grid: 0-based column and row of its top left cell, and its size
// in cells.
struct PictureArea {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;

    friend bool operator==(const PictureArea&, const PictureArea&) = default;
};

// A picture of `width` x `height` pixels fitted into 80 x 24 cells, keeping its shape (a cell
// is twice as tall as wide) and centred: 640 x 480 takes 64 x 24 cells.
PictureArea pictureArea(int width, int height);

// The console colour (0-15) nearest to `colour`; a VGA colour gives its own number.
int nearestConsoleColour(Rgb colour);

// The bitmap as text cells made of the block characters of code page 437 (upper half 223,
// lower half 220, full 219, left half 221, right half 222, blank 32), black around it. Every
// colour goes to its nearest console colour, so a flat area of VGA colour k shows as console
// colour k. Fails, with kPictureLibraryMissing, when libchafa cannot be loaded.
Expected<PictureGrid> renderPicture(const Bitmap& bitmap);

// Loads what renderPicture needs, if it is not loaded yet; the failure renderPicture would give.
Status loadPictureRenderer();

}  // namespace tavro
