// SPDX-License-Identifier: MIT
#include "logo/pixel_refinement.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "logo/blurred_psnr.hpp"
#include "logo/colour_mapping.hpp"
#include "logo/colour_space.hpp"
#include "logo/rolling_blur.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {

namespace {

// A separable blur without clamping: errors are signed. The result takes the place of the
// values, row by row, so that a refinement holds few pictures' worth of light at once: a row is
// blurred across before any row above it is written, and kept while the rows around need it.
std::vector<LinearRgb> blurred(std::vector<LinearRgb> values, int width, int height,
                               const std::vector<float>& kernel) {
    blurRowByRow(
        width, height, kernel, [&values](std::size_t index) { return values[index]; },
        [&values, width](int x, int y, const LinearRgb& sum) {
            values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = sum;
        });
    return values;
}

// How much an error of light weighs at a level, as the square of the sRGB curve's slope: the
// measure compares 8-bit sRGB values, in which a dark error counts for more.
float slopeWeight(float linear) {
    constexpr float kKnee = 0.0031308F;
    const float slope =
        linear <= kKnee ? 12.92F : 1.055F / 2.4F * std::pow(linear, 1.0F / 2.4F - 1.0F);
    return slope * slope;
}

// The colour whose change from `now` lowers the blurred error most, to second order: the
// gradient `toward` of the error in light and the curvature `weight`, scaled by `energy` for
// the pixels that change together; -1 when no colour lowers it.
int bestRecolouring(const PaletteMatcher& palette, const LinearRgb& now, const LinearRgb& toward,
                    const LinearRgb& weight, float energy) {
    float bestChange = -1e-9F;
    int best = -1;
    for (int colour = 0; colour < 16; ++colour) {
        const LinearRgb& light = palette.linear(static_cast<std::uint8_t>(colour));
        const float red = light.red - now.red;
        const float green = light.green - now.green;
        const float blue = light.blue - now.blue;
        const float change = 2 * (red * toward.red + green * toward.green + blue * toward.blue) +
                             energy * (weight.red * red * red + weight.green * green * green +
                                       weight.blue * blue * blue);
        if (change < bestChange) {
            bestChange = change;
            best = colour;
        }
    }
    return best;
}

}  // namespace

RowRuns rowRuns(std::span<const std::uint8_t> row) {
    const std::vector<std::uint8_t> codes = encodeRle4Row(row);
    RowRuns runs;
    runs.absolute.assign(row.size(), false);
    std::size_t pixel = 0;
    for (std::size_t at = 0; at + 1 < codes.size();) {
        if (codes[at] != 0) {
            runs.encoded.push_back({pixel, codes[at]});
            pixel += codes[at];
            at += 2;
            continue;
        }
        const std::size_t length = codes[at + 1];
        std::fill_n(runs.absolute.begin() + static_cast<std::ptrdiff_t>(pixel), length, true);
        pixel += length;
        at += 2 + (length + 3) / 4 * 2;
    }
    assert(pixel == row.size());
    return runs;
}

RefinementTarget::RefinementTarget(const LinearImage& blurredContent) : reference(blurredContent) {
    weights.reserve(blurredContent.pixels.size());
    for (const LinearRgb& want : blurredContent.pixels) {
        weights.push_back({slopeWeight(want.red), slopeWeight(want.green), slopeWeight(want.blue)});
    }
}

std::vector<std::uint8_t> refineAbsolutePixels(const FittedImage& image,
                                               std::span<const std::uint8_t> content, int passes) {
    const LinearImage reference = gaussianBlur(image.content, kViewingBlur);
    return refineAbsolutePixels(image, std::vector<std::uint8_t>(content.begin(), content.end()),
                                passes, RefinementTarget(reference));
}

std::vector<std::uint8_t> refineAbsolutePixels(const FittedImage& image,
                                               std::vector<std::uint8_t> content, int passes,
                                               const RefinementTarget& target) {
    const LinearImage& reference = target.reference;
    const std::vector<LinearRgb>& weights = target.weights;
    const LinearImage& source = image.content;
    const int width = source.width;
    const int height = source.height;
    assert(content.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> indices = std::move(content);
    const PaletteMatcher palette;
    const std::vector<float> kernel = gaussianKernel(kViewingBlur);
    const int radius = static_cast<int>(kernel.size() / 2);

    // The error of the blurred picture against the blurred source, weighted per channel, and
    // that blurred once more: the first-order change of the total error when a pixel's light
    // changes, which is all a change needs besides its own size.
    // The light shown, then that blurred, then its weighted error, then that blurred again.
    std::vector<LinearRgb> gradient;
    {
        assert(reference.pixels.size() == indices.size());
        gradient.resize(indices.size());
        for (std::size_t at = 0; at < indices.size(); ++at) {
            gradient[at] = palette.linear(indices[at]);
        }
        gradient = blurred(std::move(gradient), width, height, kernel);
        assert(weights.size() == indices.size());
        for (std::size_t at = 0; at < indices.size(); ++at) {
            const LinearRgb& want = reference.pixels[at];
            const LinearRgb seen = gradient[at];
            gradient[at] = {weights[at].red * (seen.red - want.red),
                            weights[at].green * (seen.green - want.green),
                            weights[at].blue * (seen.blue - want.blue)};
        }
    }
    gradient = blurred(std::move(gradient), width, height, kernel);
    // The kernel's energy, and the kernel blurred by itself: how a change at one pixel moves
    // the gradient at its neighbours (the weights taken as those of the changed pixel).
    float energy1d = 0;
    for (const float weight : kernel) {
        energy1d += weight * weight;
    }
    const float energy = energy1d * energy1d;
    const int reach = 2 * radius;
    std::vector<float> spread1d(static_cast<std::size_t>(2 * reach + 1), 0);
    for (int offset = -reach; offset <= reach; ++offset) {
        for (int tap = -radius; tap <= radius; ++tap) {
            const int other = offset - tap;
            if (other >= -radius && other <= radius) {
                spread1d[static_cast<std::size_t>(offset + reach)] +=
                    kernel[static_cast<std::size_t>(tap + radius)] *
                    kernel[static_cast<std::size_t>(other + radius)];
            }
        }
    }

    // A pixel takes a new colour: the gradient around it moves with the error it changes.
    const auto recolour = [&](int x, int y, std::uint8_t colour) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x);
        const LinearRgb& now = palette.linear(indices[at]);
        const LinearRgb& light = palette.linear(colour);
        const LinearRgb& weight = weights[at];
        const LinearRgb step{weight.red * (light.red - now.red),
                             weight.green * (light.green - now.green),
                             weight.blue * (light.blue - now.blue)};
        indices[at] = colour;
        for (int dy = -reach; dy <= reach; ++dy) {
            const int row = y + dy;
            if (row < 0 || row >= height) {
                continue;
            }
            const float down = spread1d[static_cast<std::size_t>(dy + reach)];
            for (int dx = -reach; dx <= reach; ++dx) {
                const int column = x + dx;
                if (column < 0 || column >= width) {
                    continue;
                }
                const float share = down * spread1d[static_cast<std::size_t>(dx + reach)];
                LinearRgb& moved =
                    gradient[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(column)];
                moved.red += step.red * share;
                moved.green += step.green * share;
                moved.blue += step.blue * share;
            }
        }
    };
    std::vector<std::uint8_t> pictureRow(kStartupPictureWidth, image.background);
    for (int pass = 0; pass < passes; ++pass) {
        std::size_t changes = 0;
        for (int y = 0; y < height; ++y) {
            // The row as the picture holds it, bars and all, for its runs.
            const std::size_t rowStart =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            std::fill(pictureRow.begin(), pictureRow.end(), image.background);
            std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(rowStart), width,
                        pictureRow.begin() + image.left);
            const RowRuns runs = rowRuns(pictureRow);
            // One colour of an encoded run: the pixels of one phase change together, so the
            // change costs the sum of their first-order terms and, for its size, every pair of
            // them as near as the blur reaches.
            for (const RowRuns::Encoded& run : runs.encoded) {
                const int first = static_cast<int>(run.start) - image.left;
                const int length = static_cast<int>(run.length);
                if (first < 0 || first + length > width || length < 2) {
                    continue;
                }
                for (int phase = 0; phase < 2; ++phase) {
                    LinearRgb toward{};
                    LinearRgb weight{};
                    float pairs = 0;
                    int members = 0;
                    for (int x = first + phase; x < first + length; x += 2) {
                        const std::size_t at = rowStart + static_cast<std::size_t>(x);
                        toward.red += gradient[at].red;
                        toward.green += gradient[at].green;
                        toward.blue += gradient[at].blue;
                        weight.red += weights[at].red;
                        weight.green += weights[at].green;
                        weight.blue += weights[at].blue;
                        ++members;
                        for (int other = x; other < first + length && other - x <= reach;
                             other += 2) {
                            const float near =
                                spread1d[static_cast<std::size_t>(reach)] *
                                spread1d[static_cast<std::size_t>(other - x + reach)];
                            pairs += other == x ? near : 2 * near;
                        }
                    }
                    // The weights as their mean over the run's pixels of this phase.
                    const float mean = 1.0F / static_cast<float>(members);
                    weight = {weight.red * mean, weight.green * mean, weight.blue * mean};
                    const std::size_t head = rowStart + static_cast<std::size_t>(first + phase);
                    const int best = bestRecolouring(palette, palette.linear(indices[head]), toward,
                                                     weight, pairs);
                    if (best < 0) {
                        continue;
                    }
                    for (int x = first + phase; x < first + length; x += 2) {
                        recolour(x, y, static_cast<std::uint8_t>(best));
                    }
                    ++changes;
                }
            }
            for (int x = 0; x < width; ++x) {
                if (!runs.absolute[static_cast<std::size_t>(image.left + x)]) {
                    continue;
                }
                const std::size_t at = rowStart + static_cast<std::size_t>(x);
                const int best = bestRecolouring(palette, palette.linear(indices[at]), gradient[at],
                                                 weights[at], energy);
                if (best < 0) {
                    continue;
                }
                recolour(x, y, static_cast<std::uint8_t>(best));
                ++changes;
            }
        }
        if (changes == 0) {
            break;
        }
    }
    return indices;
}

}  // namespace tavro
