// SPDX-License-Identifier: MIT
#include "logo/pixel_refinement.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "logo/blurred_error.hpp"
#include "logo/blurred_psnr.hpp"
#include "logo/colour_space.hpp"
#include "logo/rolling_blur.hpp"
#include "picture/rle4_encoder.hpp"

namespace tavro {

namespace {

// How much an error of light weighs at a level, as the square of the sRGB curve's slope: the
// measure compares 8-bit sRGB values, in which a dark error counts for more.
float slopeWeight(float linear) {
    constexpr float kKnee = 0.0031308F;
    const float slope =
        linear <= kKnee ? 12.92F : 1.055F / 2.4F * std::pow(linear, 1.0F / 2.4F - 1.0F);
    return slope * slope;
}

}  // namespace

void rowRuns(std::span<const std::uint8_t> row, Rle4RowEncoder& encoder, RowRuns& runs) {
    runs.absolute.assign(row.size(), false);
    runs.encoded.clear();
    runs.bytes = 0;
    std::size_t pixel = 0;
    for (const Rle4Run& run : encoder.runs(row)) {
        // An encoded run is two bytes whatever its length.
        runs.bytes += run.absolute ? ownBytes(run.length) : 2;
        if (run.absolute) {
            std::fill_n(runs.absolute.begin() + static_cast<std::ptrdiff_t>(pixel), run.length,
                        true);
        } else if (!runs.encoded.empty() &&
                   runs.encoded.back().start + runs.encoded.back().length == pixel &&
                   runs.encoded.back().length >= 2 && row[pixel] == row[pixel - 2] &&
                   (run.length < 2 || row[pixel + 1] == row[pixel - 1])) {
            // A run split at the 255-pixel limit that carries on the pattern before it: one
            // stretch, whose colours change together, or its texture would change at the split.
            runs.encoded.back().length += run.length;
        } else {
            runs.encoded.push_back({pixel, run.length});
        }
        pixel += run.length;
    }
    assert(pixel == row.size());
}

std::vector<Rgb> shownContent(const LinearImage& content) {
    std::vector<Rgb> shown;
    shown.reserve(content.pixels.size());
    for (const LinearRgb& pixel : content.pixels) {
        shown.push_back(srgbFromLinear(pixel));
    }
    return shown;
}

RefinementTarget::RefinementTarget(const LinearImage& blurredContent, std::vector<Rgb> ownColours)
    : reference(blurredContent), shown(std::move(ownColours)) {
    weights.reserve(blurredContent.pixels.size());
    for (const LinearRgb& want : blurredContent.pixels) {
        weights.push_back({slopeWeight(want.red), slopeWeight(want.green), slopeWeight(want.blue)});
    }
    // A change of a pixel's light moves the error wherever its blurred light overlaps with
    // that of the pixels around: a Gaussian of the blur over the square root of 2, so the
    // weights there are the weights blurred by that.
    overlapWeights = blurredSigned(weights, blurredContent.width, blurredContent.height,
                                   gaussianKernel(kViewingBlur / std::sqrt(2.0F)));
}

std::vector<std::uint8_t> refineAbsolutePixels(const FittedImage& image,
                                               std::vector<std::uint8_t> content, int passes,
                                               const RefinementTarget& target) {
    BlurredError error(image, std::move(content), target);
    const std::vector<bool> none(static_cast<std::size_t>(error.width()), false);
    RowRuns runs;
    RowRuns below;
    for (int pass = 0; pass < passes; ++pass) {
        std::size_t changes = 0;
        error.runsOf(0, runs);
        for (int y = 0; y < error.height(); ++y) {
            if (y + 1 < error.height()) {
                error.runsOf(y + 1, below);
            }
            error.refineRow(y, runs, none, changes);
            std::swap(runs, below);
        }
        if (changes == 0) {
            break;
        }
    }
    return std::move(error.indices());
}

}  // namespace tavro
