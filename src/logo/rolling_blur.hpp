// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <vector>

#include "logo/colour_space.hpp"

namespace tavro {

// The Gaussian kernel along one axis, normalised, three sigmas each side (at least one pixel).
std::vector<float> gaussianKernel(float sigma);

// A separable blur worked out a few rows at a time, so that many pictures can be blurred at once
// without a blurred copy of each: a row is blurred across once, into a window of rows kept
// while the rows around need it, then each pixel down the window. Edges repeat their outermost
// pixel. `source(index)` gives the light at row * width + column; `sink(x, y, light)` takes the
// results row by row, top first, and may overwrite the source's rows above the one it is given
// less the kernel's radius (a row is read across before any row above it is handed out).
template <typename Source, typename Sink>
void blurRowByRow(int width, int height, const std::vector<float>& kernel, Source&& source,
                  Sink&& sink) {
    const int radius = static_cast<int>(kernel.size() / 2);
    const auto window = static_cast<std::size_t>(2 * radius + 1);
    std::vector<LinearRgb> acrossRows(window * static_cast<std::size_t>(width));
    std::vector<int> rowIn(window, -1);
    [[maybe_unused]] int handedOut = 0;  // read only by the assert
    const auto blurredAcross = [&](int row) -> const LinearRgb* {
        const std::size_t slot = static_cast<std::size_t>(row) % window;
        LinearRgb* across = acrossRows.data() + slot * static_cast<std::size_t>(width);
        if (rowIn[slot] == row) {
            return across;
        }
        assert(row >= handedOut);
        rowIn[slot] = row;
        const std::size_t rowStart =
            static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            LinearRgb sum{};
            for (int offset = -radius; offset <= radius; ++offset) {
                const float weight = kernel[static_cast<std::size_t>(offset + radius)];
                const LinearRgb value = source(
                    rowStart + static_cast<std::size_t>(std::clamp(x + offset, 0, width - 1)));
                sum.red += value.red * weight;
                sum.green += value.green * weight;
                sum.blue += value.blue * weight;
            }
            across[x] = sum;
        }
        return across;
    };
    std::vector<const LinearRgb*> around(window);
    for (int y = 0; y < height; ++y) {
        for (int offset = -radius; offset <= radius; ++offset) {
            around[static_cast<std::size_t>(offset + radius)] =
                blurredAcross(std::clamp(y + offset, 0, height - 1));
        }
        for (int x = 0; x < width; ++x) {
            LinearRgb sum{};
            for (std::size_t tap = 0; tap < window; ++tap) {
                const float weight = kernel[tap];
                const LinearRgb& value = around[tap][x];
                sum.red += value.red * weight;
                sum.green += value.green * weight;
                sum.blue += value.blue * weight;
            }
            sink(x, y, sum);
        }
        handedOut = y + 1;
    }
}

}  // namespace tavro
