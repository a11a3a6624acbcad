// SPDX-License-Identifier: MIT
#include "logo/blurred_error.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "logo/blurred_psnr.hpp"
#include "logo/colour_space.hpp"
#include "logo/rolling_blur.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {

namespace {

// What the blur does backwards: each value goes back to the pixels it was blurred from, with
// the weights it was blurred by, so that an edge pixel, which the blur repeats, gets back all
// it gave. This is the error's gradient when the values are the weighted error.
std::vector<LinearRgb> blurredBack(std::vector<LinearRgb> values, int width, int height,
                                   const std::vector<float>& kernel) {
    const int radius = static_cast<int>(kernel.size() / 2);
    const auto back = [&](std::vector<LinearRgb>& line, std::vector<LinearRgb>& out) {
        const int length = static_cast<int>(line.size());
        std::fill(out.begin(), out.end(), LinearRgb{});
        for (int from = 0; from < length; ++from) {
            const LinearRgb& value = line[static_cast<std::size_t>(from)];
            for (int tap = -radius; tap <= radius; ++tap) {
                const float weight = kernel[static_cast<std::size_t>(tap + radius)];
                LinearRgb& to =
                    out[static_cast<std::size_t>(std::clamp(from + tap, 0, length - 1))];
                to.red += value.red * weight;
                to.green += value.green * weight;
                to.blue += value.blue * weight;
            }
        }
        line.swap(out);
    };
    std::vector<LinearRgb> line(static_cast<std::size_t>(width));
    std::vector<LinearRgb> out(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const auto start = values.begin() + static_cast<std::ptrdiff_t>(y) * width;
        std::copy_n(start, width, line.begin());
        back(line, out);
        std::copy(line.begin(), line.end(), start);
    }
    line.resize(static_cast<std::size_t>(height));
    out.resize(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            line[static_cast<std::size_t>(y)] =
                values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)];
        }
        back(line, out);
        for (int y = 0; y < height; ++y) {
            values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = line[static_cast<std::size_t>(y)];
        }
    }
    return values;
}

// Along one side of `length` pixels: how much a change at each pixel, blurred and blurred back,
// comes to at each pixel up to twice the kernel's radius away, as the blur treats the edges
// (it repeats the outermost pixel, so a change there counts for more). Row by row, 4 * radius +
// 1 values each, the pixel itself in the middle.
std::vector<float> edgeSpread(int length, const std::vector<float>& kernel) {
    const int radius = static_cast<int>(kernel.size() / 2);
    const int reach = 2 * radius;
    const auto row = static_cast<std::size_t>(2 * reach + 1);
    std::vector<float> spread(static_cast<std::size_t>(length) * row, 0);
    // What each blurred pixel takes from each pixel.
    std::vector<std::pair<int, float>> takes;
    for (int blurredAt = 0; blurredAt < length; ++blurredAt) {
        takes.clear();
        for (int tap = -radius; tap <= radius; ++tap) {
            const int from = std::clamp(blurredAt + tap, 0, length - 1);
            const float weight = kernel[static_cast<std::size_t>(tap + radius)];
            const auto known = std::find_if(takes.begin(), takes.end(),
                                            [from](const auto& one) { return one.first == from; });
            if (known == takes.end()) {
                takes.emplace_back(from, weight);
            } else {
                known->second += weight;
            }
        }
        for (const auto& [one, oneWeight] : takes) {
            for (const auto& [other, otherWeight] : takes) {
                spread[static_cast<std::size_t>(one) * row +
                       static_cast<std::size_t>(other - one + reach)] += oneWeight * otherWeight;
            }
        }
    }
    return spread;
}

// How much a pixel's own error counts beside the blurred error, whose change at one pixel
// weighs about 0.035 (the blur's kernel squared, summed) of the same squared error. Measured
// by butteraugli (scripts/bench --look): a terminal's text 8.3 -> 7.2, the photographs' mean
// 22.8 -> 22.2, their blurred PSNR within 0.1 dB; twice as much cost coffee 0.7 dB.
constexpr float kOwnErrorWeight = 0.01F;
// The light from which a pixel's own error counts in full; below, in proportion.
constexpr float kOwnFullLight = 0.15F;
// Above this light the own error counts for more, by kOwnBrightGrowth times the light above
// it (6.3 times as much at white). Near-white is made of white, light grey and a tint, and the
// blurred error alone adds to them pairs of far colours whose lights cancel, magenta and green,
// brown and blue, which the eye picks out as specks: on a page of warm paper 90 in 1,000 pixels
// against 18 (scripts/bench --look), its blurred PSNR 43.3 -> 41.3 dB, the photographs' within
// 0.05 dB. From 0.4 the flat drawing's sky took rows of its own, its PSNR 0.6 dB lower.
constexpr float kOwnBrightFrom = 0.6F;
constexpr float kOwnBrightGrowth = 13.3F;

// The share of kOwnErrorWeight with which a pixel's own error counts at the content's `light`.
float ownShare(float light) {
    return std::min(light / kOwnFullLight, 1.0F) *
           (1.0F + kOwnBrightGrowth * std::max(light - kOwnBrightFrom, 0.0F));
}

// The light of each 8-bit sRGB value.
const std::array<float, 256> kLinearOfSrgb = [] {
    std::array<float, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        table[value] = linearFromSrgb(static_cast<float>(value) / 255.0F);
    }
    return table;
}();

// The colour whose change from `now` lowers the blurred error most, to second order: the
// gradient `toward` of the error in light and the curvature `weight`, scaled by `energy` for
// the pixels that change together.
Recolouring bestRecolouring(const PaletteMatcher& palette, const LinearRgb& now,
                            const LinearRgb& toward, const LinearRgb& weight, float energy) {
    Recolouring best{-1, -1e-9F};
    for (int colour = 0; colour < 16; ++colour) {
        const LinearRgb& light = palette.linear(static_cast<std::uint8_t>(colour));
        const float red = light.red - now.red;
        const float green = light.green - now.green;
        const float blue = light.blue - now.blue;
        const float change = 2 * (red * toward.red + green * toward.green + blue * toward.blue) +
                             energy * (weight.red * red * red + weight.green * green * green +
                                       weight.blue * blue * blue);
        if (change < best.change) {
            best = {colour, change};
        }
    }
    return best;
}

}  // namespace

// A separable blur without clamping: errors are signed. The result takes the place of the
// values, row by row, so that a refinement holds few pictures' worth of light at once: a row is
// blurred across before any row above it is written, and kept while the rows around need it.
std::vector<LinearRgb> blurredSigned(std::vector<LinearRgb> values, int width, int height,
                                     const std::vector<float>& kernel) {
    blurRowByRow(
        width, height, kernel, [&values](std::size_t index) { return values[index]; },
        [&values, width](int x, int y, const LinearRgb& sum) {
            values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = sum;
        });
    return values;
}

// The light of a colour as a block of the picture adds it up: the mean of its channels, as far
// as a screen shows them.
float shownLight(const LinearRgb& colour) {
    return (std::clamp(colour.red, 0.0F, 1.0F) + std::clamp(colour.green, 0.0F, 1.0F) +
            std::clamp(colour.blue, 0.0F, 1.0F)) /
           3;
}

BlurredError::BlurredError(const FittedImage& image, std::vector<std::uint8_t> content,
                           const RefinementTarget& target)
    : image_(image),
      width_(image.content.width),
      height_(image.content.height),
      indices_(std::move(content)),
      weights_(target.overlapWeights),
      shown_(target.shown),
      pixelWeights_(target.weights),
      kernel_(gaussianKernel(kViewingBlur)) {
    assert(indices_.size() == static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    assert(target.reference.pixels.size() == indices_.size());
    const int radius = static_cast<int>(kernel_.size() / 2);
    // The light shown, then that blurred, then its weighted error, then that blurred back.
    gradient_.resize(indices_.size());
    for (std::size_t at = 0; at < indices_.size(); ++at) {
        gradient_[at] = palette_.linear(indices_[at]);
    }
    gradient_ = blurredSigned(std::move(gradient_), width_, height_, kernel_);
    for (std::size_t at = 0; at < indices_.size(); ++at) {
        const LinearRgb& want = target.reference.pixels[at];
        const LinearRgb& weight = target.weights[at];
        const LinearRgb seen = gradient_[at];
        gradient_[at] = {weight.red * (seen.red - want.red),
                         weight.green * (seen.green - want.green),
                         weight.blue * (seen.blue - want.blue)};
    }
    gradient_ = blurredBack(std::move(gradient_), width_, height_, kernel_);
    reach_ = 2 * radius;
    // The blurred-back kernel is a Gaussian of sqrt(2) times the blur: past where it falls
    // below 1% of its middle, what a change moves is too little to change a choice (six
    // pixels moved the same pictures as all ten, in a third of the time).
    moves_ = std::min(
        reach_, static_cast<int>(std::sqrt(4 * kViewingBlur * kViewingBlur * std::log(100.0F))));
    spreadAcross_ = edgeSpread(width_, kernel_);
    spreadDown_ = edgeSpread(height_, kernel_);
}

Recolouring BlurredError::bestFor(int x, int y) const {
    const std::size_t here = at(x, y);
    const float energy = across(x, 0) * down(y, 0);
    LinearRgb toward = gradient_[here];
    LinearRgb curvature{weights_[here].red * energy, weights_[here].green * energy,
                        weights_[here].blue * energy};
    addOwn(here, toward, curvature);
    return bestRecolouring(palette_, palette_.linear(indices_[here]), toward, curvature, 1);
}

float BlurredError::ownChange(std::size_t here, const LinearRgb& now,
                              const LinearRgb& light) const {
    if (shown_.empty()) {
        return 0;
    }
    const Rgb& colour = shown_[here];
    const LinearRgb want{kLinearOfSrgb[colour.red], kLinearOfSrgb[colour.green],
                         kLinearOfSrgb[colour.blue]};
    const LinearRgb& weight = pixelWeights_[here];
    const auto squared = [](float value) { return value * value; };
    // Less where the content is dark: there the nearest colour pixel by pixel is black, and
    // shadows would lose what light they have (counted in full, coffee's darkest block
    // kept 0.44 of its light, against 0.73).
    const float share = ownShare(shownLight(want));
    return kOwnErrorWeight * share *
           (weight.red * (squared(light.red - want.red) - squared(now.red - want.red)) +
            weight.green * (squared(light.green - want.green) - squared(now.green - want.green)) +
            weight.blue * (squared(light.blue - want.blue) - squared(now.blue - want.blue)));
}

void BlurredError::addOwn(std::size_t here, LinearRgb& toward, LinearRgb& curvature) const {
    if (shown_.empty()) {
        return;
    }
    const Rgb& colour = shown_[here];
    const LinearRgb want{kLinearOfSrgb[colour.red], kLinearOfSrgb[colour.green],
                         kLinearOfSrgb[colour.blue]};
    const float share = kOwnErrorWeight * ownShare(shownLight(want));
    const LinearRgb& weight = pixelWeights_[here];
    const LinearRgb& now = palette_.linear(indices_[here]);
    toward.red += share * weight.red * (now.red - want.red);
    toward.green += share * weight.green * (now.green - want.green);
    toward.blue += share * weight.blue * (now.blue - want.blue);
    curvature.red += share * weight.red;
    curvature.green += share * weight.green;
    curvature.blue += share * weight.blue;
}

BlurredError::Lighter BlurredError::lighterFor(int x, int y) const {
    const std::size_t here = at(x, y);
    const LinearRgb& now = palette_.linear(indices_[here]);
    const LinearRgb& toward = gradient_[here];
    const LinearRgb& weight = weights_[here];
    const float energy = across(x, 0) * down(y, 0);
    Lighter best;
    for (int colour = 0; colour < 16; ++colour) {
        const LinearRgb& light = palette_.linear(static_cast<std::uint8_t>(colour));
        const float added = shownLight(light) - shownLight(now);
        if (added <= 0) {
            continue;
        }
        const float red = light.red - now.red;
        const float green = light.green - now.green;
        const float blue = light.blue - now.blue;
        const float change = 2 * (red * toward.red + green * toward.green + blue * toward.blue) +
                             energy * (weight.red * red * red + weight.green * green * green +
                                       weight.blue * blue * blue) +
                             ownChange(here, now, light);
        if (best.colour < 0 || change / added < best.cost) {
            best = {colour, change / added, added};
        }
    }
    return best;
}

Recolouring BlurredError::bestForPhase(int y, int first, int end) const {
    LinearRgb toward{};
    LinearRgb weight{};
    float pairs = 0;
    int members = 0;
    LinearRgb ownToward{};
    LinearRgb ownCurvature{};
    for (int x = first; x < end; x += 2) {
        const std::size_t here = at(x, y);
        addOwn(here, ownToward, ownCurvature);
        toward.red += gradient_[here].red;
        toward.green += gradient_[here].green;
        toward.blue += gradient_[here].blue;
        weight.red += weights_[here].red;
        weight.green += weights_[here].green;
        weight.blue += weights_[here].blue;
        ++members;
        for (int other = x; other < end && other - x <= reach_; other += 2) {
            const float near = down(y, 0) * across(x, other - x);
            pairs += other == x ? near : 2 * near;
        }
    }
    // The weights as their mean over the run's pixels of this phase, then with their own
    // errors.
    const float scale = pairs / static_cast<float>(members);
    toward = {toward.red + ownToward.red, toward.green + ownToward.green,
              toward.blue + ownToward.blue};
    weight = {weight.red * scale + ownCurvature.red, weight.green * scale + ownCurvature.green,
              weight.blue * scale + ownCurvature.blue};
    return bestRecolouring(palette_, palette_.linear(indices_[at(first, y)]), toward, weight, 1);
}

void BlurredError::recolour(int x, int y, std::uint8_t colour) {
    const std::size_t here = at(x, y);
    const LinearRgb& now = palette_.linear(indices_[here]);
    const LinearRgb& light = palette_.linear(colour);
    const LinearRgb step{light.red - now.red, light.green - now.green, light.blue - now.blue};
    indices_[here] = colour;
    for (int dy = -moves_; dy <= moves_; ++dy) {
        const int row = y + dy;
        if (row < 0 || row >= height_) {
            continue;
        }
        const float below = down(y, dy);
        // The light moves where the two kernels overlap, halfway: the weights there.
        const LinearRgb* halfway = &weights_[at(0, y + dy / 2)];
        for (int dx = -moves_; dx <= moves_; ++dx) {
            const int column = x + dx;
            if (column < 0 || column >= width_) {
                continue;
            }
            const float share = below * across(x, dx);
            const LinearRgb& weight = halfway[x + dx / 2];
            LinearRgb& moved = gradient_[at(column, row)];
            moved.red += step.red * weight.red * share;
            moved.green += step.green * weight.green * share;
            moved.blue += step.blue * weight.blue * share;
        }
    }
}

std::span<const std::uint8_t> BlurredError::pictureRow(int y) {
    row_.assign(kStartupPictureWidth, image_.background);
    std::copy_n(indices_.begin() + static_cast<std::ptrdiff_t>(at(0, y)), width_,
                row_.begin() + image_.left);
    return row_;
}

float BlurredError::refineRow(int y, const RowRuns& runs, const std::vector<bool>& free,
                              std::size_t& changes) {
    float lowered = 0;
    for (const RowRuns::Encoded& run : runs.encoded) {
        const int first = static_cast<int>(run.start) - image_.left;
        const int length = static_cast<int>(run.length);
        if (first < 0 || first + length > width_ || length < 2 ||
            std::any_of(free.begin() + first, free.begin() + first + length,
                        [](bool one) { return one; })) {
            continue;
        }
        for (int phase = 0; phase < 2; ++phase) {
            const Recolouring best = bestForPhase(y, first + phase, first + length);
            if (best.colour < 0) {
                continue;
            }
            for (int x = first + phase; x < first + length; x += 2) {
                recolour(x, y, static_cast<std::uint8_t>(best.colour));
            }
            lowered -= best.change;
            ++changes;
        }
    }
    for (int x = 0; x < width_; ++x) {
        if (!runs.absolute[static_cast<std::size_t>(image_.left + x)] &&
            !free[static_cast<std::size_t>(x)]) {
            continue;
        }
        const Recolouring best = bestFor(x, y);
        if (best.colour < 0) {
            continue;
        }
        recolour(x, y, static_cast<std::uint8_t>(best.colour));
        lowered -= best.change;
        ++changes;
    }
    return lowered;
}

}  // namespace tavro
