// SPDX-License-Identifier: MIT
#include "logo/pixel_refinement.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "logo/blurred_error.hpp"
#include "logo/blurred_psnr.hpp"
#include "logo/colour_mapping.hpp"
#include "logo/colour_space.hpp"
#include "logo/rolling_blur.hpp"
#include "picture/rle4_encoder.hpp"

namespace tavro {

namespace {

// Within this much light of each other, the light reached and the light wanted are weighed by
// the slope at the light wanted: the quotient of two small differences is noise there. Between
// 0.0001 and 0.01 butteraugli's mean of the photographs moved within 20.5-21.3 and their blurred
// PSNR within 0.1 dB; from 0.03 the shadows were weighed at the light wanted again (coffee 27.2).
constexpr float kSecantFrom = 0.005F;

// How much an error of light weighs at a level, as the square of the sRGB curve's slope: the
// measure compares 8-bit sRGB values, in which a dark error counts for more.
float slopeWeight(float linear) {
    constexpr float kKnee = 0.0031308F;
    const float slope =
        linear <= kKnee ? 12.92F : 1.055F / 2.4F * std::pow(linear, 1.0F / 2.4F - 1.0F);
    return slope * slope;
}

// Floyd-Steinberg in linear light over the content's own colours, nearest of the 16 in linear
// RGB, serpentine: what a fine grain of the 16 colours can show of the content.
std::vector<std::uint8_t> fineGrain(const std::vector<Rgb>& shown, int width, int height) {
    std::array<float, 256> linear{};
    for (std::size_t value = 0; value < linear.size(); ++value) {
        linear[value] = linearFromSrgb(static_cast<float>(value) / 255.0F);
    }
    const PaletteMatcher palette;
    std::vector<std::uint8_t> grain(shown.size());
    std::vector<LinearRgb> current(static_cast<std::size_t>(width) + 2);
    std::vector<LinearRgb> next(static_cast<std::size_t>(width) + 2);
    for (int y = 0; y < height; ++y) {
        std::swap(current, next);
        std::fill(next.begin(), next.end(), LinearRgb{});
        const bool rightward = y % 2 == 0;
        for (int step = 0; step < width; ++step) {
            const int x = rightward ? step : width - 1 - step;
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x);
            const auto place = static_cast<std::size_t>(x + 1);
            const LinearRgb& carried = current[place];
            const LinearRgb wanted = clampedLight({linear[shown[at].red] + carried.red,
                                                   linear[shown[at].green] + carried.green,
                                                   linear[shown[at].blue] + carried.blue});
            std::uint8_t best = 0;
            float bestDistance = 1e9F;
            for (std::uint8_t colour = 0; colour < 16; ++colour) {
                const LinearRgb& light = palette.linear(colour);
                const float red = light.red - wanted.red;
                const float green = light.green - wanted.green;
                const float blue = light.blue - wanted.blue;
                const float distance = red * red + green * green + blue * blue;
                if (distance < bestDistance) {
                    best = colour;
                    bestDistance = distance;
                }
            }
            grain[at] = best;
            const LinearRgb& light = palette.linear(best);
            const LinearRgb error{wanted.red - light.red, wanted.green - light.green,
                                  wanted.blue - light.blue};
            const auto spread = [&error](LinearRgb& target, float weight) {
                target.red += error.red * weight;
                target.green += error.green * weight;
                target.blue += error.blue * weight;
            };
            const std::size_t ahead = rightward ? place + 1 : place - 1;
            const std::size_t behind = rightward ? place - 1 : place + 1;
            spread(current[ahead], 7.0F / 16.0F);
            spread(next[behind], 3.0F / 16.0F);
            spread(next[place], 5.0F / 16.0F);
            spread(next[ahead], 1.0F / 16.0F);
        }
    }
    return grain;
}

// The square of the sRGB curve's slope between `reached` and `want`, the light a picture can
// come to and the light it should: where the two are close, the slope at `want`.
float secantWeight(float reached, float want, float atWant) {
    const float apart = reached - want;
    if (std::abs(apart) < kSecantFrom) {
        return atWant;
    }
    const float slope = (srgbFromLinear(reached) - srgbFromLinear(want)) / apart;
    return slope * slope;
}

// Weighs the error at each pixel by the slope of the sRGB curve between the light wanted and the
// light that a fine grain of the 16 colours reaches there, blurred: the refinement's error is
// a second-order one about the light wanted, and where the colours cannot reach it (a navy,
// an orange, a saturated sky) the slope there misjudges what a step of light is worth.
void weighAsReached(RefinementTarget& target) {
    const int width = target.reference.width;
    const int height = target.reference.height;
    const std::vector<std::uint8_t> grain = fineGrain(target.shown, width, height);
    const PaletteMatcher palette;
    blurRowByRow(
        width, height, gaussianKernel(kViewingBlur),
        [&](std::size_t at) { return palette.linear(grain[at]); },
        [&](int x, int y, const LinearRgb& reached) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x);
            const LinearRgb& want = target.reference.pixels[at];
            LinearRgb& weight = target.weights[at];
            weight = {secantWeight(reached.red, want.red, weight.red),
                      secantWeight(reached.green, want.green, weight.green),
                      secantWeight(reached.blue, want.blue, weight.blue)};
        });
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
    if (shown.size() == blurredContent.pixels.size()) {
        weighAsReached(*this);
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
