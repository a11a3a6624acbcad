// SPDX-License-Identifier: MIT
#include "picture/picture_renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "picture/chafa_library.hpp"
#include "picture/vga_palette.hpp"

namespace tavro {

namespace {

struct ChafaDeleter {
    // Borrowed, so the table of calls must outlive every handle that is released through it.
    const ChafaCalls* calls;
    void operator()(ChafaSymbolMap* map) const { calls->symbolMapUnref(map); }
    void operator()(ChafaCanvasConfig* config) const { calls->canvasConfigUnref(config); }
    void operator()(ChafaCanvas* canvas) const { calls->canvasUnref(canvas); }
};
using SymbolMap = std::unique_ptr<ChafaSymbolMap, ChafaDeleter>;
using CanvasConfig = std::unique_ptr<ChafaCanvasConfig, ChafaDeleter>;
using Canvas = std::unique_ptr<ChafaCanvas, ChafaDeleter>;

// The block characters that code page 437 has, and their codes there.
struct Symbol {
    gunichar unicode;
    std::uint8_t cp437;
};
// Read in both directions: canvasConfig offers chafa just these characters, and cp437Symbol
// translates its choice back. A character added here therefore takes part in both.
constexpr Symbol kSymbols[] = {
    {0x2580, 223}, {0x2584, 220}, {0x2588, 219}, {0x258C, 221}, {0x2590, 222}, {0x0020, 32},
};

constexpr gunichar kFullBlock = 0x2588;
constexpr gunichar kBlank = 0x0020;

// chafa numbers the 16 colours the ANSI way, red first; DOS has blue first.
int dosColourFromAnsi(int ansi) {
    // Swaps bits 0 and 2 and leaves green (bit 1) and brightness (bit 3) alone: ANSI 1, red,
    // becomes 4, and ANSI 9 becomes 12. Because bit 3 stays put, a background of 0-7 is still 0-7
    // afterwards.
    return (ansi & ~5) | (ansi & 1) << 2 | (ansi & 4) >> 2;
}

// 16 foregrounds and 8 backgrounds, exactly the console's cells. chafa's preprocessing would
// boost contrast and saturation for 16 colours (VGA blue would come out bright blue) and
// dithering would scatter a flat colour, so both are off.
CanvasConfig canvasConfig(const ChafaCalls& calls, int columns, int rows) {
    // The map is released when this function returns, so the config has to hold its own copy of
    // it.
    SymbolMap symbols(calls.symbolMapNew(), ChafaDeleter{&calls});
    for (const Symbol& symbol : kSymbols) {
        calls.symbolMapAddByRange(symbols.get(), symbol.unicode, symbol.unicode);
    }
    CanvasConfig config(calls.canvasConfigNew(), ChafaDeleter{&calls});
    calls.canvasConfigSetCanvasMode(config.get(), CHAFA_CANVAS_MODE_INDEXED_16_8);
    calls.canvasConfigSetGeometry(config.get(), columns, rows);
    calls.canvasConfigSetSymbolMap(config.get(), symbols.get());
    calls.canvasConfigSetPreprocessingEnabled(config.get(), FALSE);
    calls.canvasConfigSetDitherMode(config.get(), CHAFA_DITHER_MODE_NONE);
    return config;
}

// The console colour that a flat area of `colour` shows as on a 1 x 1 canvas, if it shows as
// one colour.
std::optional<int> shownAs(const ChafaCalls& calls, ChafaCanvas* canvas, Rgb colour) {
    // The flat square is 8 x 8 pixels of 3 bytes, 192 in all, with rows of 24 bytes and no
    // padding.
    constexpr int kSide = 8;
    std::array<std::uint8_t, kSide * kSide * 3> pixels;
    for (std::size_t at = 0; at < pixels.size(); at += 3) {
        pixels[at] = colour.red;
        pixels[at + 1] = colour.green;
        pixels[at + 2] = colour.blue;
    }
    calls.canvasDrawAllPixels(canvas, CHAFA_PIXEL_RGB8, pixels.data(), kSide, kSide, kSide * 3);
    const gunichar symbol = calls.canvasGetCharAt(canvas, 0, 0);
    gint foreground = -1;
    gint background = -1;
    calls.canvasGetRawColorsAt(canvas, 0, 0, &foreground, &background);
    // A flat area can come back as a blank showing its background or as a full block showing its
    // foreground. Colours 8-15 can only come back the second way, since backgrounds stop at 7.
    if (symbol == kBlank && background >= 0) {
        return dosColourFromAnsi(background);
    }
    if (foreground >= 0 && (symbol == kFullBlock || foreground == background)) {
        return dosColourFromAnsi(foreground);
    }
    return std::nullopt;
}

// For each console colour, an RGB that chafa maps onto it. chafa's sixteen colours are not
// the VGA's, so the VGA value is tried first and, should chafa place it elsewhere, the nearest
// point of a coarse grid that it does place there.
std::array<Rgb, 16> findStandIns(const ChafaCalls& calls) {
    const CanvasConfig config = canvasConfig(calls, 1, 1);
    const Canvas canvas(calls.canvasNew(config.get()), ChafaDeleter{&calls});
    // Starting from the VGA values leaves a usable entry even for a colour that no grid point
    // reaches.
    std::array<Rgb, 16> standIns = kVgaPalette;
    for (int colour = 0; colour < 16; ++colour) {
        if (shownAs(calls, canvas.get(), kVgaPalette[colour]) == colour) {
            continue;
        }
        // Five levels per channel give 125 candidates.
        constexpr std::uint8_t kLevels[] = {0, 64, 128, 192, 255};
        std::vector<Rgb> grid;
        for (const std::uint8_t red : kLevels) {
            for (const std::uint8_t green : kLevels) {
                for (const std::uint8_t blue : kLevels) {
                    grid.push_back({red, green, blue});
                }
            }
        }
        const auto distance = [&](const Rgb& candidate) {
            const Rgb& target = kVgaPalette[colour];
            const int red = candidate.red - target.red;
            const int green = candidate.green - target.green;
            const int blue = candidate.blue - target.blue;
            return red * red + green * green + blue * blue;
        };
        // Nearest first, so the search below can stop at its first hit. Being stable, the sort
        // keeps equally distant candidates in the order they were generated, which makes the pick
        // repeatable.
        std::stable_sort(grid.begin(), grid.end(), [&](const Rgb& left, const Rgb& right) {
            return distance(left) < distance(right);
        });
        const auto found = std::find_if(grid.begin(), grid.end(), [&](const Rgb& candidate) {
            return shownAs(calls, canvas.get(), candidate) == colour;
        });
        if (found != grid.end()) {
            standIns[colour] = *found;
        }
    }
    return standIns;
}

// Probed once per process.
const std::array<Rgb, 16>& standIns(const ChafaCalls& calls) {
    // The argument matters on the first call only; later calls return the stored result without
    // probing.
    static const std::array<Rgb, 16> found = findStandIns(calls);
    return found;
}

std::uint8_t cp437Symbol(gunichar unicode) {
    for (const Symbol& symbol : kSymbols) {
        if (symbol.unicode == unicode) {
            return symbol.cp437;
        }
    }
    // A character outside the table becomes a blank.
    return ' ';
}

}  // namespace

PictureArea pictureArea(int width, int height) {
    // In half-cells down, the grid is 80 x 48 square units; a pixel is one unit square.
    constexpr double kUnitsDown = 2.0 * kPictureRows;
    PictureArea area;
    // Compares the shapes by cross-multiplying, in doubles so that large sizes cannot overflow an
    // int. For 640 x 480, 30720 is less than 38400, so the height is the limit: 24 rows and 48 *
    // 640 / 480 = 64 columns.
    if (static_cast<double>(width) * kUnitsDown >= static_cast<double>(height) * kPictureColumns) {
        area.columns = kPictureColumns;
        area.rows = static_cast<int>(
            std::lround(kPictureColumns * static_cast<double>(height) / (2.0 * width)));
    } else {
        area.rows = kPictureRows;
        area.columns = static_cast<int>(std::lround(kUnitsDown * width / height));
    }
    // Rounding can reach zero for extreme shapes: 1000 x 1 gives 0.04 rows, which is raised to 1.
    area.columns = std::clamp(area.columns, 1, kPictureColumns);
    area.rows = std::clamp(area.rows, 1, kPictureRows);
    // An odd cell left over goes to the right or the bottom: 640 x 200 takes 13 rows, leaving 5
    // above and 6 below.
    area.column = (kPictureColumns - area.columns) / 2;
    area.row = (kPictureRows - area.rows) / 2;
    return area;
}

int nearestConsoleColour(Rgb colour) {
    int nearest = 0;
    int nearestDistance = INT32_MAX;
    for (int candidate = 0; candidate < 16; ++candidate) {
        const Rgb& vga = kVgaPalette[candidate];
        const int red = colour.red - vga.red;
        const int green = colour.green - vga.green;
        const int blue = colour.blue - vga.blue;
        const int distance = red * red + green * green + blue * blue;
        // Strictly less, so of equally near colours the lowest number wins.
        if (distance < nearestDistance) {
            nearest = candidate;
            nearestDistance = distance;
        }
    }
    return nearest;
}

Status loadPictureRenderer() {
    if (const Expected<ChafaCalls>& loaded = chafa(); !loaded) {
        return loaded.failure();
    }
    return Success{};
}

Expected<PictureGrid> renderPicture(const Bitmap& bitmap) {
    const Expected<ChafaCalls>& loaded = chafa();
    if (!loaded) {
        return loaded.failure();
    }
    const ChafaCalls& calls = *loaded;
    // Cells start as blanks on black, so the border needs no writing of its own.
    PictureGrid grid{};
    const PictureArea area = pictureArea(bitmap.width, bitmap.height);
    const std::array<Rgb, 16>& standIn = standIns(calls);

    // Each pixel as the stand-in of its console colour.
    const std::size_t pixelCount =
        static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
    std::vector<std::uint8_t> rgb(pixelCount * 3);
    if (bitmap.bitCount == 24) {
        for (std::size_t pixel = 0; pixel < pixelCount; ++pixel) {
            // 24-bit pixels are stored as red, green, blue, three bytes each.
            const std::uint8_t* source = &bitmap.pixels[pixel * 3];
            const Rgb& colour = standIn[nearestConsoleColour({source[0], source[1], source[2]})];
            rgb[pixel * 3] = colour.red;
            rgb[pixel * 3 + 1] = colour.green;
            rgb[pixel * 3 + 2] = colour.blue;
        }
    } else {
        // Each palette entry is matched once rather than once per pixel. Below, every pixel is a
        // one-byte index that must be less than the palette's size.
        std::vector<Rgb> byIndex;
        for (const Rgb& entry : bitmap.palette) {
            byIndex.push_back(standIn[nearestConsoleColour(entry)]);
        }
        for (std::size_t pixel = 0; pixel < pixelCount; ++pixel) {
            const Rgb& colour = byIndex[bitmap.pixels[pixel]];
            rgb[pixel * 3] = colour.red;
            rgb[pixel * 3 + 1] = colour.green;
            rgb[pixel * 3 + 2] = colour.blue;
        }
    }

    const CanvasConfig config = canvasConfig(calls, area.columns, area.rows);
    const Canvas canvas(calls.canvasNew(config.get()), ChafaDeleter{&calls});
    // chafa scales the whole picture down to the canvas's cells; the rows are packed, so the
    // stride is just width * 3.
    calls.canvasDrawAllPixels(canvas.get(), CHAFA_PIXEL_RGB8, rgb.data(), bitmap.width,
                              bitmap.height, bitmap.width * 3);
    // Canvas positions are shifted by the area's corner: for 640 x 480 the corner is column 8, row
    // 0, so canvas cell (0, 1) lands at grid index 80 + 8 = 88.
    for (int row = 0; row < area.rows; ++row) {
        for (int column = 0; column < area.columns; ++column) {
            gint foreground = -1;
            gint background = -1;
            calls.canvasGetRawColorsAt(canvas.get(), column, row, &foreground, &background);
            // -1: the symbol does not show that colour (a blank's foreground, a full block's
            // background).
            PictureCell& cell = grid[static_cast<std::size_t>((area.row + row) * kPictureColumns +
                                                              area.column + column)];
            cell.character = cp437Symbol(calls.canvasGetCharAt(canvas.get(), column, row));
            cell.foreground =
                static_cast<std::uint8_t>(foreground < 0 ? 0 : dosColourFromAnsi(foreground));
            cell.background =
                static_cast<std::uint8_t>(background < 0 ? 0 : dosColourFromAnsi(background));
        }
    }
    return grid;
}

}  // namespace tavro
