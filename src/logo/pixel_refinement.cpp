// SPDX-License-Identifier: MIT
#include "logo/pixel_refinement.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "logo/blurred_psnr.hpp"
#include "logo/colour_mapping.hpp"
#include "logo/colour_space.hpp"
#include "logo/rolling_blur.hpp"
#include "logo/shared_work.hpp"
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

// The bytes that `length` pixels cost on their own in the shortest codes: one encoded run holds
// up to two, an absolute run two per byte, padded to an even number of bytes.
std::size_t ownBytes(std::size_t length) {
    return length <= 2 ? 2 : 2 + (length + 3) / 4 * 2;
}

// How much a pixel's own error counts beside the blurred error, whose change at one pixel
// weighs about 0.035 (the blur's kernel squared, summed) of the same squared error. Measured
// by butteraugli (scripts/bench --look): a terminal's text 8.3 -> 7.2, the photographs' mean
// 22.8 -> 22.2, their blurred PSNR within 0.1 dB; twice as much cost coffee 0.7 dB.
constexpr float kOwnErrorWeight = 0.01F;
// The light from which a pixel's own error counts in full; below, in proportion.
constexpr float kOwnFullLight = 0.15F;

// The light of each 8-bit sRGB value.
const std::array<float, 256> kLinearOfSrgb = [] {
    std::array<float, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        table[value] = linearFromSrgb(static_cast<float>(value) / 255.0F);
    }
    return table;
}();

// A colour for a pixel or a run's phase, and what it changes the error by (below zero lowers
// it); colour -1 when no colour lowers it.
struct Recolouring {
    int colour = -1;
    float change = 0;
};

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

// The light of a colour as a block of the picture adds it up: the mean of its channels, as far
// as a screen shows them.
float shownLight(const LinearRgb& colour) {
    return (std::clamp(colour.red, 0.0F, 1.0F) + std::clamp(colour.green, 0.0F, 1.0F) +
            std::clamp(colour.blue, 0.0F, 1.0F)) /
           3;
}

// The error of a picture blurred in linear light against the blurred source, weighted as 8-bit
// sRGB values weigh it, kept up to date pixel by pixel as the picture changes: the error's
// gradient (the weighted error blurred back onto the pixels it came from) is all a change needs
// besides its own size.
class BlurredError {
  public:
    BlurredError(const FittedImage& image, std::vector<std::uint8_t> content,
                 const RefinementTarget& target)
        : image_(image),
          width_(image.content.width),
          height_(image.content.height),
          indices_(std::move(content)),
          weights_(target.overlapWeights),
          shown_(target.shown),
          pixelWeights_(target.weights),
          kernel_(gaussianKernel(kViewingBlur)) {
        assert(indices_.size() ==
               static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        assert(target.reference.pixels.size() == indices_.size());
        const int radius = static_cast<int>(kernel_.size() / 2);
        // The light shown, then that blurred, then its weighted error, then that blurred back.
        gradient_.resize(indices_.size());
        for (std::size_t at = 0; at < indices_.size(); ++at) {
            gradient_[at] = palette_.linear(indices_[at]);
        }
        gradient_ = blurred(std::move(gradient_), width_, height_, kernel_);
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
        moves_ = std::min(reach_, static_cast<int>(std::sqrt(4 * kViewingBlur * kViewingBlur *
                                                             std::log(100.0F))));
        spreadAcross_ = edgeSpread(width_, kernel_);
        spreadDown_ = edgeSpread(height_, kernel_);
    }

    int width() const { return width_; }
    int height() const { return height_; }
    std::vector<std::uint8_t>& indices() { return indices_; }
    std::size_t at(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    // How far a change of light at column `x` reaches column `x + offset` once blurred and
    // blurred back (|offset| up to reach_), edges as the measure treats them.
    float across(int x, int offset) const {
        return spreadAcross_[static_cast<std::size_t>(x) *
                                 static_cast<std::size_t>(2 * reach_ + 1) +
                             static_cast<std::size_t>(offset + reach_)];
    }
    float down(int y, int offset) const {
        return spreadDown_[static_cast<std::size_t>(y) * static_cast<std::size_t>(2 * reach_ + 1) +
                           static_cast<std::size_t>(offset + reach_)];
    }

    // The best colour for one pixel on its own.
    Recolouring bestFor(int x, int y) const {
        const std::size_t here = at(x, y);
        const float energy = across(x, 0) * down(y, 0);
        LinearRgb toward = gradient_[here];
        LinearRgb curvature{weights_[here].red * energy, weights_[here].green * energy,
                            weights_[here].blue * energy};
        addOwn(here, toward, curvature);
        return bestRecolouring(palette_, palette_.linear(indices_[here]), toward, curvature, 1);
    }

    // What a pixel's own error, unblurred, changes by when it goes from `now` to `light`,
    // weighted a small share of what the blurred error weighs: of pictures that blur alike it
    // prefers the one closer pixel by pixel, so that the strokes of text and the edges of
    // drawings are not taken apart into dots and dashes that the blur cannot tell from them.
    // Nothing without the content's own colours.
    float ownChange(std::size_t here, const LinearRgb& now, const LinearRgb& light) const {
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
        const float share = std::min(shownLight(want) / kOwnFullLight, 1.0F);
        return kOwnErrorWeight * share *
               (weight.red * (squared(light.red - want.red) - squared(now.red - want.red)) +
                weight.green *
                    (squared(light.green - want.green) - squared(now.green - want.green)) +
                weight.blue * (squared(light.blue - want.blue) - squared(now.blue - want.blue)));
    }
    // The pixel's own error (as ownChange) added to a change priced by its gradient `toward`
    // and its `curvature`: the own error is quadratic in the step of light as well, so it moves
    // both, and the colours are priced at no cost more.
    void addOwn(std::size_t here, LinearRgb& toward, LinearRgb& curvature) const {
        if (shown_.empty()) {
            return;
        }
        const Rgb& colour = shown_[here];
        const LinearRgb want{kLinearOfSrgb[colour.red], kLinearOfSrgb[colour.green],
                             kLinearOfSrgb[colour.blue]};
        const float share = kOwnErrorWeight * std::min(shownLight(want) / kOwnFullLight, 1.0F);
        const LinearRgb& weight = pixelWeights_[here];
        const LinearRgb& now = palette_.linear(indices_[here]);
        toward.red += share * weight.red * (now.red - want.red);
        toward.green += share * weight.green * (now.green - want.green);
        toward.blue += share * weight.blue * (now.blue - want.blue);
        curvature.red += share * weight.red;
        curvature.green += share * weight.green;
        curvature.blue += share * weight.blue;
    }

    // Of the colours with more light than the pixel's own, the one whose change costs the
    // blurred error least for each unit of light it adds (to second order), and that light.
    // None (-1) when no colour is lighter.
    struct Lighter {
        int colour = -1;
        float cost = 0;  // per unit of light
        float light = 0;
    };
    Lighter lighterFor(int x, int y) const {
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
            const float change =
                2 * (red * toward.red + green * toward.green + blue * toward.blue) +
                energy * (weight.red * red * red + weight.green * green * green +
                          weight.blue * blue * blue) +
                ownChange(here, now, light);
            if (best.colour < 0 || change / added < best.cost) {
                best = {colour, change / added, added};
            }
        }
        return best;
    }

    // The best colour for one phase of an encoded run (its first, third, ... pixels from
    // `first`, up to `end`): they change together, so the change costs the sum of their
    // first-order terms and, for its size, every pair of them as near as the blur reaches.
    Recolouring bestForPhase(int y, int first, int end) const {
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
        return bestRecolouring(palette_, palette_.linear(indices_[at(first, y)]), toward, weight,
                               1);
    }

    // A pixel takes a new colour: the gradient around it moves with the error it changes.
    void recolour(int x, int y, std::uint8_t colour) {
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

    // The runs of the content's row `y` as the picture holds it, by an encoder kept from row to
    // row.
    void runsOf(int y, RowRuns& runs) { rowRuns(pictureRow(y), encoder_, runs); }

    // The content's row `y` as the picture holds it, bars and all.
    std::span<const std::uint8_t> pictureRow(int y) {
        row_.assign(kStartupPictureWidth, image_.background);
        std::copy_n(indices_.begin() + static_cast<std::ptrdiff_t>(at(0, y)), width_,
                    row_.begin() + image_.left);
        return row_;
    }

    // Refines row `y` given its runs: each colour of an encoded run with no pixel in `free`,
    // and each pixel that is in an absolute run or in `free`, takes the colour that lowers the
    // error. Returns what the changes took off the error, to first and second order.
    float refineRow(int y, const RowRuns& runs, const std::vector<bool>& free, const RowRuns* below,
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
        // Then pixels that may change swap colours with their neighbours along the row where
        // that lowers the error: a swap keeps the light the two give together, and so finds
        // changes that one pixel at a time cannot make without first making the error worse.
        const auto changeable = [&](int x) {
            return runs.absolute[static_cast<std::size_t>(image_.left + x)] ||
                   free[static_cast<std::size_t>(x)];
        };
        const auto trySwap = [&](int x, int otherX, int otherY) {
            const std::size_t one = at(x, y);
            const std::size_t other = at(otherX, otherY);
            if (indices_[one] == indices_[other]) {
                return;
            }
            const float change = swapChange(x, y, otherX - x, otherY - y);
            if (change >= -1e-9F) {
                return;
            }
            const std::uint8_t first = indices_[one];
            recolour(x, y, indices_[other]);
            recolour(otherX, otherY, first);
            lowered -= change;
            ++changes;
        };
        for (int x = 0; x < width_; ++x) {
            if (!changeable(x)) {
                continue;
            }
            for (int apart = 1; apart <= 2 && x + apart < width_; ++apart) {
                if (changeable(x + apart)) {
                    if (false)
                        trySwap(x, x + apart, y);
                }
            }
            // The row below keeps its codes when only pixels of its absolute runs change.
            if (below != nullptr) {
                for (int across = std::max(x - 1, 0); across <= std::min(x + 1, width_ - 1);
                     ++across) {
                    if (below->absolute[static_cast<std::size_t>(image_.left + across)]) {
                        if (false)
                            trySwap(x, across, y + 1);
                    }
                }
            }
        }
        return lowered;
    }

    // What giving the pixels of the content's row `y` from `first` to `end` the colours
    // `wanted(x)` changes the error by, to second order: each change's first-order term, and
    // for their size every pair as near as the blur reaches along the row.
    template <typename Wanted>
    float stretchChange(int y, int first, int end, Wanted&& wanted) {
        steps_.resize(static_cast<std::size_t>(end - first));
        float total = 0;
        for (int x = first; x < end; ++x) {
            const std::size_t here = at(x, y);
            const LinearRgb& now = palette_.linear(indices_[here]);
            const LinearRgb& light = palette_.linear(wanted(x));
            const LinearRgb step{light.red - now.red, light.green - now.green,
                                 light.blue - now.blue};
            steps_[static_cast<std::size_t>(x - first)] = step;
            const LinearRgb& toward = gradient_[here];
            total +=
                2 * (step.red * toward.red + step.green * toward.green + step.blue * toward.blue) +
                ownChange(here, now, light);
        }
        for (int x = first; x < end; ++x) {
            const LinearRgb& one = steps_[static_cast<std::size_t>(x - first)];
            const LinearRgb& weight = weights_[at(x, y)];
            for (int other = x; other < end && other - x <= reach_; ++other) {
                const LinearRgb& two = steps_[static_cast<std::size_t>(other - first)];
                const float near = down(y, 0) * across(x, other - x);
                const float pair = weight.red * one.red * two.red +
                                   weight.green * one.green * two.green +
                                   weight.blue * one.blue * two.blue;
                total += (other == x ? 1.0F : 2.0F) * near * pair;
            }
        }
        return total;
    }

    // Gives each absolute run of row `y` that lies inside the content the colours of one
    // encoded run where the bytes that saves are worth more at `price` than the error it adds:
    // the run beside it carried on, or the colours the run holds most often in each phase.
    // Returns the error added; true in `merged` when anything changed.
    float mergeRow(int y, const RowRuns& runs, float price, bool& merged) {
        float added = 0;
        const int left = image_.left;
        for (int x = 0; x < width_;) {
            if (!runs.absolute[static_cast<std::size_t>(left + x)]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < width_ && runs.absolute[static_cast<std::size_t>(left + end)]) {
                ++end;
            }
            const int first = x;
            x = end;
            // A run that goes on into the bars is left as it is.
            if ((first == 0 && left > 0 && runs.absolute[static_cast<std::size_t>(left - 1)]) ||
                (end == width_ && static_cast<std::size_t>(left + end) < runs.absolute.size() &&
                 runs.absolute[static_cast<std::size_t>(left + end)]) ||
                end - first > 255) {
                continue;
            }
            const std::size_t rowStart = at(0, y);
            const auto colourAt = [&](int column) { return indices_[rowStart + column]; };
            std::array<int, 16> even{};
            std::array<int, 16> odd{};
            for (int column = first; column < end; ++column) {
                ++((column - first) % 2 == 0 ? even : odd)[colourAt(column)];
            }
            const auto most = [](const std::array<int, 16>& counts) {
                return static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) -
                                                 counts.begin());
            };
            struct Choice {
                std::uint8_t atEven = 0;  // the colour of the run's first, third, ... pixels
                std::uint8_t atOdd = 0;
                float saved = 0;
            };
            const auto own = static_cast<float>(ownBytes(static_cast<std::size_t>(end - first)));
            std::array<Choice, 3> choices{};
            std::size_t count = 0;
            choices[count++] = {most(even), most(odd), own - 2};
            // The encoded run before goes on over the stretch, and so does the one after.
            if (first >= 2 && !runs.absolute[static_cast<std::size_t>(left + first - 1)]) {
                choices[count++] = {colourAt(first - 2), colourAt(first - 1), own};
            }
            if (end + 2 <= width_ && !runs.absolute[static_cast<std::size_t>(left + end)]) {
                const bool endsEven = (end - 1 - first) % 2 == 0;
                choices[count++] = {endsEven ? colourAt(end + 1) : colourAt(end),
                                    endsEven ? colourAt(end) : colourAt(end + 1), own};
            }
            float bestCost = 0;
            std::size_t best = count;
            for (std::size_t choice = 0; choice < count; ++choice) {
                const Choice& one = choices[choice];
                const float change = stretchChange(y, first, end, [&](int column) {
                    return (column - first) % 2 == 0 ? one.atEven : one.atOdd;
                });
                const float cost = change - price * one.saved;
                if (cost < bestCost) {
                    bestCost = cost;
                    best = choice;
                }
            }
            if (best == count) {
                continue;
            }
            const Choice& chosen = choices[best];
            added += bestCost + price * chosen.saved;
            for (int column = first; column < end; ++column) {
                const std::uint8_t colour =
                    (column - first) % 2 == 0 ? chosen.atEven : chosen.atOdd;
                if (colourAt(column) != colour) {
                    recolour(column, y, colour);
                }
            }
            merged = true;
        }
        return added;
    }

    // What swapping the colours of two pixels `across` and `down` apart changes the error by: the
    // first-order terms of both, and for its size each one's own and what one's change does at
    // the other.
    float swapChange(int x, int y, int apartAcross, int apartDown) const {
        const std::size_t one = at(x, y);
        const std::size_t other = at(x + apartAcross, y + apartDown);
        const LinearRgb& from = palette_.linear(indices_[one]);
        const LinearRgb& to = palette_.linear(indices_[other]);
        const LinearRgb step{to.red - from.red, to.green - from.green, to.blue - from.blue};
        const LinearRgb& near = gradient_[one];
        const LinearRgb& far = gradient_[other];
        const LinearRgb& weightOne = weights_[one];
        const LinearRgb& weightOther = weights_[other];
        const float cross = down(y, apartDown) * across(x, apartAcross);
        const float energyOne = down(y, 0) * across(x, 0);
        const float energyOther = down(y + apartDown, 0) * across(x + apartAcross, 0);
        const auto channel = [&](float delta, float toward, float away, float wOne, float wOther) {
            return 2 * delta * (toward - away) +
                   delta * delta *
                       (energyOne * wOne + energyOther * wOther - cross * (wOne + wOther));
        };
        return channel(step.red, near.red, far.red, weightOne.red, weightOther.red) +
               channel(step.green, near.green, far.green, weightOne.green, weightOther.green) +
               channel(step.blue, near.blue, far.blue, weightOne.blue, weightOther.blue) +
               ownChange(one, from, to) + ownChange(other, to, from);
    }

  private:
    const FittedImage& image_;
    int width_;
    int height_;
    std::vector<std::uint8_t> indices_;
    // The weights for the change of the error that moving a pixel's light makes (see
    // RefinementTarget::overlapWeights).
    const std::vector<LinearRgb>& weights_;
    // The content's own colours, and at each pixel the weights of its error (see ownChange).
    const std::vector<Rgb>& shown_;
    const std::vector<LinearRgb>& pixelWeights_;
    std::vector<float> kernel_;
    const PaletteMatcher palette_;
    std::vector<LinearRgb> gradient_;
    int reach_ = 0;
    int moves_ = 0;  // how far a change is carried into the gradient
    std::vector<float> spreadAcross_;
    std::vector<float> spreadDown_;
    std::vector<std::uint8_t> row_;
    Rle4RowEncoder encoder_;
    std::vector<LinearRgb> steps_;
};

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
            // The pixel that adds light at the least cost to the error, one at a time (a pixel
            // for each pixel of the block at most).
            for (int added = 0; shown < kKeptLight * wanted && added < kLightBlock * kLightBlock;
                 ++added) {
                BlurredError::Lighter best;
                int bestX = 0;
                int bestY = 0;
                for (int y = top; y < bottom; ++y) {
                    for (int x = left; x < right; ++x) {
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

// Each pass plans to spend this share of the bytes still spare: the plan prices stretches from
// each pixel's gain on its own, and the next pass spends what is left.
constexpr float kSpentShare = 0.8F;
// The price of a byte, in the weighted squared error of light that a pixel change takes off,
// that the first pass starts its search from, and the bounds of that search.
constexpr float kFirstPrice = 0.05F;
constexpr float kLowestPrice = 1e-9F;
constexpr float kHighestPrice = 1e9F;
// Only the first pass merges runs, at the price it has found, so that the passes after spend
// the bytes merging saved where they buy more: merging in the later passes as well, the
// bytes they saved last were not spent, and merging in the first half of them did no better.
constexpr int kMergingPasses = 1;
// The least spare, as a share of the budget, that merging is priced for.
constexpr std::uintmax_t kLeastSpareForMerging = 10;

// A stretch of an encoded run that would be set free, and what that is thought to bring.
struct Freed {
    int y = 0;
    int first = 0;  // in the content
    int end = 0;
    float gain = 0;
    float bytes = 0;
};

// The stretch of each encoded run whose pixels would lower the error most for the bytes they
// would cost at `price` (error per byte), from the gain each pixel would bring on its own.
void freedStretches(const RowRuns& runs, int y, int left, int width, std::span<const float> gains,
                    float price, std::vector<Freed>& found) {
    for (std::size_t index = 0; index < runs.encoded.size(); ++index) {
        const RowRuns::Encoded& run = runs.encoded[index];
        const int start = static_cast<int>(run.start) - left;
        const int end = start + static_cast<int>(run.length);
        // Pixels are freed an absolute run's half byte each: the stretch of most gain less
        // that, and the fixed bytes of its codes once found.
        float sum = 0;
        float best = 0;
        int from = std::max(start, 0);
        int bestFirst = 0;
        int bestEnd = 0;
        for (int x = std::max(start, 0); x < std::min(end, width); ++x) {
            if (sum <= 0) {
                sum = 0;
                from = x;
            }
            sum += gains[static_cast<std::size_t>(x)] - price * 0.5F;
            if (sum > best) {
                best = sum;
                bestFirst = from;
                bestEnd = x + 1;
            }
        }
        if (bestEnd == 0) {
            continue;
        }
        const auto length = static_cast<std::size_t>(bestEnd - bestFirst);
        const bool absoluteBefore = bestFirst == start && bestFirst + left > 0 &&
                                    runs.absolute[static_cast<std::size_t>(bestFirst + left - 1)];
        const bool absoluteAfter =
            bestEnd == end && static_cast<std::size_t>(bestEnd + left) < runs.absolute.size() &&
            runs.absolute[static_cast<std::size_t>(bestEnd + left)];
        // The run gives up its own two bytes; what is left of it on each side costs two.
        float bytes = static_cast<float>(ownBytes(length)) - 2 + (bestFirst > start ? 2.0F : 0.0F) +
                      (bestEnd < end ? 2.0F : 0.0F) - (absoluteBefore ? 2.0F : 0.0F) -
                      (absoluteAfter ? 2.0F : 0.0F);
        bytes = std::max(bytes, 0.5F);
        float gain = 0;
        for (int x = bestFirst; x < bestEnd; ++x) {
            gain += gains[static_cast<std::size_t>(x)];
        }
        if (gain > price * bytes) {
            found.push_back({y, bestFirst, bestEnd, gain, bytes});
        }
    }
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
    overlapWeights = blurred(weights, blurredContent.width, blurredContent.height,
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
            error.refineRow(y, runs, none, y + 1 < error.height() ? &below : nullptr, changes);
            std::swap(runs, below);
        }
        if (changes == 0) {
            break;
        }
    }
    return std::move(error.indices());
}

std::vector<std::uint8_t> spendSpareBytes(const FittedImage& image,
                                          std::span<const std::uint8_t> content, int passes,
                                          const RefinementTarget& target, std::uintmax_t budget) {
    BlurredError error(image, std::vector<std::uint8_t>(content.begin(), content.end()), target);
    const int width = error.width();
    const int height = error.height();
    const std::vector<std::uint8_t> start = composePicture(image, content);
    const std::uintmax_t fileBytes =
        encodeRle4Bitmap(kStartupPictureWidth, kStartupPictureHeight, start).size();
    std::vector<std::size_t> bytesOfRow(static_cast<std::size_t>(height));
    std::vector<RowRuns> runsOfRow(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        error.runsOf(y, runsOfRow[static_cast<std::size_t>(y)]);
        bytesOfRow[static_cast<std::size_t>(y)] = runsOfRow[static_cast<std::size_t>(y)].bytes + 2;
    }
    // Header, colours, the bars' rows and the end of the bitmap: what no change here moves.
    const std::uintmax_t fixed =
        fileBytes - std::accumulate(bytesOfRow.begin(), bytesOfRow.end(), std::uintmax_t{0});
    if (fileBytes > budget) {
        return std::move(error.indices());
    }
    std::uintmax_t total = fileBytes;
    std::vector<float> gains(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::vector<bool> free(static_cast<std::size_t>(width));
    // The stretches worth freeing at a price, row by row.
    std::vector<std::vector<Freed>> candidates(static_cast<std::size_t>(height));
    std::vector<std::uint8_t> before(static_cast<std::size_t>(width));
    float price = kFirstPrice;
    for (int pass = 0; pass < passes; ++pass) {
        const std::uintmax_t spare = budget - total;
        // What each pixel of an encoded run would bring if it could take any colour.
        shareOut(static_cast<std::size_t>(height), [&](std::size_t first, std::size_t end) {
            for (auto y = static_cast<int>(first); y < static_cast<int>(end); ++y) {
                const RowRuns& runs = runsOfRow[static_cast<std::size_t>(y)];
                for (int x = 0; x < width; ++x) {
                    const std::size_t at = error.at(x, y);
                    gains[at] = runs.absolute[static_cast<std::size_t>(image.left + x)]
                                    ? 0.0F
                                    : std::max(0.0F, -error.bestFor(x, y).change);
                }
            }
        });
        // The price of a byte at which the stretches worth freeing cost about what is spare,
        // found by halving: at a higher price fewer are worth it.
        const auto stretchesAt = [&](float perByte) {
            shareOut(static_cast<std::size_t>(height), [&](std::size_t first, std::size_t end) {
                for (std::size_t y = first; y < end; ++y) {
                    std::vector<Freed>& found = candidates[y];
                    found.clear();
                    freedStretches(runsOfRow[y], static_cast<int>(y), image.left, width,
                                   std::span(gains).subspan(error.at(0, static_cast<int>(y)),
                                                            static_cast<std::size_t>(width)),
                                   perByte, found);
                }
            });
            float bytes = 0;
            for (const std::vector<Freed>& found : candidates) {
                for (const Freed& one : found) {
                    bytes += one.bytes;
                }
            }
            return bytes;
        };
        // The price moves little from one pass to the next: it is bracketed by doubling or
        // halving `from`, then halved between to within a few per cent.
        const auto priceToSpend = [&](float spend, float from) {
            float low = from;
            float high = from;
            if (stretchesAt(from) > spend) {
                while (high < kHighestPrice && stretchesAt(high) > spend) {
                    low = high;
                    high *= 2;
                }
            } else {
                while (low > kLowestPrice && stretchesAt(low) <= spend) {
                    high = low;
                    low /= 2;
                }
            }
            for (int halving = 0; halving < 5; ++halving) {
                const float middle = std::sqrt(low * high);
                (stretchesAt(middle) > spend ? low : high) = middle;
            }
            return high;
        };
        // Merging is priced as if a share of the budget were spare at least: with next to
        // nothing spare the price of a byte would have no bound, and merging would take away
        // detail that the bytes it saves could not buy back.
        const float mergePrice = pass < kMergingPasses
                                     ? priceToSpend(static_cast<float>(std::max<std::uintmax_t>(
                                                        spare, budget / kLeastSpareForMerging)) *
                                                        kSpentShare,
                                                    price)
                                     : 0;
        price = priceToSpend(static_cast<float>(spare) * kSpentShare, price);
        stretchesAt(price);
        std::vector<std::vector<std::pair<int, int>>> freedIn(static_cast<std::size_t>(height));
        for (const std::vector<Freed>& found : candidates) {
            for (const Freed& one : found) {
                freedIn[static_cast<std::size_t>(one.y)].emplace_back(one.first, one.end);
            }
        }
        // Each row refined with its stretches free, then encoded again; a row's changes are
        // kept for what they took off the error per byte they added.
        struct RowChange {
            int y = 0;
            float lowered = 0;
            std::ptrdiff_t added = 0;
            std::vector<std::uint8_t> was;
        };
        std::vector<RowChange> grown;
        std::size_t changes = 0;
        std::intmax_t moved = 0;
        for (int y = 0; y < height; ++y) {
            std::fill(free.begin(), free.end(), false);
            for (const auto& [first, end] : freedIn[static_cast<std::size_t>(y)]) {
                std::fill(free.begin() + first, free.begin() + end, true);
            }
            const std::size_t rowStart = error.at(0, y);
            std::copy_n(error.indices().begin() + static_cast<std::ptrdiff_t>(rowStart), width,
                        before.begin());
            // Bytes that buy less than their price are taken back while later passes can
            // still spend them.
            float lowered = 0;
            if (pass < kMergingPasses) {
                bool merged = false;
                lowered -=
                    error.mergeRow(y, runsOfRow[static_cast<std::size_t>(y)], mergePrice, merged);
                if (merged) {
                    error.runsOf(y, runsOfRow[static_cast<std::size_t>(y)]);
                    ++changes;
                }
            }
            lowered += error.refineRow(
                y, runsOfRow[static_cast<std::size_t>(y)], free,
                y + 1 < height ? &runsOfRow[static_cast<std::size_t>(y + 1)] : nullptr, changes);
            error.runsOf(y, runsOfRow[static_cast<std::size_t>(y)]);
            const std::size_t bytes = runsOfRow[static_cast<std::size_t>(y)].bytes + 2;
            const auto added = static_cast<std::ptrdiff_t>(bytes) -
                               static_cast<std::ptrdiff_t>(bytesOfRow[static_cast<std::size_t>(y)]);
            moved += added;
            bytesOfRow[static_cast<std::size_t>(y)] = bytes;
            if (added > 0) {
                grown.push_back({y, lowered, added, before});
            }
        }
        total = static_cast<std::uintmax_t>(static_cast<std::intmax_t>(total) + moved);
        // Over the budget: the rows that bought least for their bytes go back as they were.
        if (total > budget) {
            std::sort(grown.begin(), grown.end(), [](const RowChange& one, const RowChange& other) {
                return one.lowered * static_cast<float>(other.added) <
                       other.lowered * static_cast<float>(one.added);
            });
            for (const RowChange& row : grown) {
                if (total <= budget) {
                    break;
                }
                const std::size_t rowStart = error.at(0, row.y);
                for (int x = 0; x < width; ++x) {
                    if (error.indices()[rowStart + static_cast<std::size_t>(x)] !=
                        row.was[static_cast<std::size_t>(x)]) {
                        error.recolour(x, row.y, row.was[static_cast<std::size_t>(x)]);
                    }
                }
                RowRuns& runs = runsOfRow[static_cast<std::size_t>(row.y)];
                error.runsOf(row.y, runs);
                total = total - bytesOfRow[static_cast<std::size_t>(row.y)] + runs.bytes + 2;
                bytesOfRow[static_cast<std::size_t>(row.y)] = runs.bytes + 2;
            }
        }
        if (changes == 0) {
            break;
        }
    }
    keepDarkLight(error, image, target, runsOfRow, bytesOfRow, total, budget);
    assert(total ==
           fixed + std::accumulate(bytesOfRow.begin(), bytesOfRow.end(), std::uintmax_t{0}));
    (void)fixed;
    return std::move(error.indices());
}

}  // namespace tavro
