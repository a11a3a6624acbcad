// SPDX-License-Identifier: MIT
#include "logo/dark_light.hpp"

#include <algorithm>

#include "logo/colour_mapping.hpp"

namespace tavro {

namespace {

// Blocks of the picture, and the least mean light that makes one lit: where the source is
// that light, and faint throughout (kFaintLight), and the picture shows less than kLeastKeptLight
// of it, pixels take lighter colours until it shows kKeptLight. The blurred error alone would leave
// such blocks black: a lone lit pixel among dark ones stands out of the blur more than the dark
// lacks light, and costs bytes besides, so a dark photograph's shadows went black.
constexpr int kLightBlock = 32;
constexpr float kLitBlock = 0.001F;
constexpr float kLeastKeptLight = 0.5F;
constexpr float kKeptLight = 0.6F;
// Only blocks of faint light throughout: where a brighter pixel stands, the light missing is
// that of edges the picture rounds off (the tips of letters, say), not of shadows gone black.
constexpr float kFaintLight = 0.05F;

// The content's part of one block.
struct Block {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Lightens a dark block that shows `shown` of the light `wanted`, marking the rows it changes.
void lightenBlock(BlurredError& error, const Block& block, float shown, float wanted,
                  std::vector<bool>& changedRow) {
    // The pixel that adds light at the least cost to the error, one at a time (a pixel
    // for each pixel of the block at most).
    for (int added = 0; shown < kKeptLight * wanted && added < kLightBlock * kLightBlock; ++added) {
        BlurredError::Lighter best;
        int bestX = 0;
        int bestY = 0;
        for (int y = block.top; y < block.bottom; ++y) {
            for (int x = block.left; x < block.right; ++x) {
                const BlurredError::Lighter one = error.lighterFor(x, y);
                if (one.colour >= 0 && (best.colour < 0 || one.cost < best.cost)) {
                    best = one;
                    bestX = x;
                    bestY = y;
                }
            }
        }
        if (best.colour < 0) {
            break;
        }
        error.recolour(bestX, bestY, static_cast<std::uint8_t>(best.colour));
        shown += best.light;
        changedRow[static_cast<std::size_t>(bestY)] = true;
    }
}

}  // namespace

// Gives the dark blocks their light back (see kLightBlock), within `budget`: when the rows
// changed would take the picture over it, every change goes back.
void keepDarkLight(BlurredError& error, const FittedImage& image, const RefinementTarget& target,
                   std::vector<RowRuns>& runsOfRow, std::vector<std::size_t>& bytesOfRow,
                   std::uintmax_t& total, std::uintmax_t budget) {
    const int width = error.width();
    const int height = error.height();
    const std::vector<std::uint8_t> before = error.indices();
    const PaletteMatcher palette;
    std::vector<bool> changedRow(static_cast<std::size_t>(height), false);
    // Blocks in whole-picture places, the content's part of each.
    const int firstX = image.left / kLightBlock * kLightBlock;
    const int firstY = image.top / kLightBlock * kLightBlock;
    for (int blockY = firstY; blockY < image.top + height; blockY += kLightBlock) {
        for (int blockX = firstX; blockX < image.left + width; blockX += kLightBlock) {
            const int left = std::max(blockX - image.left, 0);
            const int right = std::min(blockX + kLightBlock - image.left, width);
            const int top = std::max(blockY - image.top, 0);
            const int bottom = std::min(blockY + kLightBlock - image.top, height);
            float wanted = 0;
            float shown = 0;
            float brightest = 0;
            for (int y = top; y < bottom; ++y) {
                for (int x = left; x < right; ++x) {
                    const float light = shownLight(target.reference.pixels[error.at(x, y)]);
                    wanted += light;
                    brightest = std::max(brightest, light);
                    shown += shownLight(palette.linear(error.indices()[error.at(x, y)]));
                }
            }
            if (wanted < kLitBlock * kLightBlock * kLightBlock || brightest > kFaintLight ||
                shown >= kLeastKeptLight * wanted) {
                continue;
            }
            lightenBlock(error, {left, right, top, bottom}, shown, wanted, changedRow);
        }
    }
    std::uintmax_t grown = total;
    for (int y = 0; y < height; ++y) {
        if (changedRow[static_cast<std::size_t>(y)]) {
            RowRuns& runs = runsOfRow[static_cast<std::size_t>(y)];
            error.runsOf(y, runs);
            grown = grown - bytesOfRow[static_cast<std::size_t>(y)] + runs.bytes + 2;
        }
    }
    if (grown <= budget) {
        for (int y = 0; y < height; ++y) {
            bytesOfRow[static_cast<std::size_t>(y)] =
                runsOfRow[static_cast<std::size_t>(y)].bytes + 2;
        }
        total = grown;
        return;
    }
    for (int y = 0; y < height; ++y) {
        if (!changedRow[static_cast<std::size_t>(y)]) {
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const std::size_t here = error.at(x, y);
            if (error.indices()[here] != before[here]) {
                error.recolour(x, y, before[here]);
            }
        }
        error.runsOf(y, runsOfRow[static_cast<std::size_t>(y)]);
    }
}

}  // namespace tavro
