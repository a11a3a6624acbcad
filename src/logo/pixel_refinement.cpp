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

// The error of a picture blurred in linear light against the blurred source, weighted as 8-bit
// sRGB values weigh it, kept up to date pixel by pixel as the picture changes: the error's
// gradient (the weighted error blurred once more) is all a change needs besides its own size.
class BlurredError {
  public:
    BlurredError(const FittedImage& image, std::span<const std::uint8_t> content,
                 const LinearImage& reference)
        : image_(image),
          width_(image.content.width),
          height_(image.content.height),
          indices_(content.begin(), content.end()),
          kernel_(gaussianKernel(kViewingBlur)) {
        assert(content.size() == image.content.pixels.size());
        assert(reference.pixels.size() == indices_.size());
        const int radius = static_cast<int>(kernel_.size() / 2);
        // The light shown, then that blurred, then its weighted error, then that blurred again.
        gradient_.resize(indices_.size());
        for (std::size_t at = 0; at < indices_.size(); ++at) {
            gradient_[at] = palette_.linear(indices_[at]);
        }
        gradient_ = blurred(std::move(gradient_), width_, height_, kernel_);
        weights_.resize(indices_.size());
        for (std::size_t at = 0; at < indices_.size(); ++at) {
            const LinearRgb& want = reference.pixels[at];
            const LinearRgb seen = gradient_[at];
            weights_[at] = {slopeWeight(want.red), slopeWeight(want.green), slopeWeight(want.blue)};
            gradient_[at] = {weights_[at].red * (seen.red - want.red),
                             weights_[at].green * (seen.green - want.green),
                             weights_[at].blue * (seen.blue - want.blue)};
        }
        gradient_ = blurred(std::move(gradient_), width_, height_, kernel_);
        // The kernel's energy, and the kernel blurred by itself: how a change at one pixel
        // moves the gradient at its neighbours (the weights taken as those of the changed
        // pixel).
        float energy1d = 0;
        for (const float weight : kernel_) {
            energy1d += weight * weight;
        }
        energy_ = energy1d * energy1d;
        reach_ = 2 * radius;
        spread1d_.assign(static_cast<std::size_t>(2 * reach_ + 1), 0);
        for (int offset = -reach_; offset <= reach_; ++offset) {
            for (int tap = -radius; tap <= radius; ++tap) {
                const int other = offset - tap;
                if (other >= -radius && other <= radius) {
                    spread1d_[static_cast<std::size_t>(offset + reach_)] +=
                        kernel_[static_cast<std::size_t>(tap + radius)] *
                        kernel_[static_cast<std::size_t>(other + radius)];
                }
            }
        }
    }

    int width() const { return width_; }
    int height() const { return height_; }
    std::vector<std::uint8_t>& indices() { return indices_; }
    std::size_t at(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    // The best colour for one pixel on its own.
    Recolouring bestFor(std::size_t at) const {
        return bestRecolouring(palette_, palette_.linear(indices_[at]), gradient_[at], weights_[at],
                               energy_);
    }

    // The best colour for one phase of an encoded run (its first, third, ... pixels from
    // `first`, up to `end`): they change together, so the change costs the sum of their
    // first-order terms and, for its size, every pair of them as near as the blur reaches.
    Recolouring bestForPhase(int y, int first, int end) const {
        LinearRgb toward{};
        LinearRgb weight{};
        float pairs = 0;
        int members = 0;
        for (int x = first; x < end; x += 2) {
            const std::size_t here = at(x, y);
            toward.red += gradient_[here].red;
            toward.green += gradient_[here].green;
            toward.blue += gradient_[here].blue;
            weight.red += weights_[here].red;
            weight.green += weights_[here].green;
            weight.blue += weights_[here].blue;
            ++members;
            for (int other = x; other < end && other - x <= reach_; other += 2) {
                const float near = spread1d_[static_cast<std::size_t>(reach_)] *
                                   spread1d_[static_cast<std::size_t>(other - x + reach_)];
                pairs += other == x ? near : 2 * near;
            }
        }
        // The weights as their mean over the run's pixels of this phase.
        const float mean = 1.0F / static_cast<float>(members);
        weight = {weight.red * mean, weight.green * mean, weight.blue * mean};
        return bestRecolouring(palette_, palette_.linear(indices_[at(first, y)]), toward, weight,
                               pairs);
    }

    // A pixel takes a new colour: the gradient around it moves with the error it changes.
    void recolour(int x, int y, std::uint8_t colour) {
        const std::size_t here = at(x, y);
        const LinearRgb& now = palette_.linear(indices_[here]);
        const LinearRgb& light = palette_.linear(colour);
        const LinearRgb& weight = weights_[here];
        const LinearRgb step{weight.red * (light.red - now.red),
                             weight.green * (light.green - now.green),
                             weight.blue * (light.blue - now.blue)};
        indices_[here] = colour;
        for (int dy = -reach_; dy <= reach_; ++dy) {
            const int row = y + dy;
            if (row < 0 || row >= height_) {
                continue;
            }
            const float down = spread1d_[static_cast<std::size_t>(dy + reach_)];
            for (int dx = -reach_; dx <= reach_; ++dx) {
                const int column = x + dx;
                if (column < 0 || column >= width_) {
                    continue;
                }
                const float share = down * spread1d_[static_cast<std::size_t>(dx + reach_)];
                LinearRgb& moved = gradient_[at(column, row)];
                moved.red += step.red * share;
                moved.green += step.green * share;
                moved.blue += step.blue * share;
            }
        }
    }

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
            const Recolouring best = bestFor(at(x, y));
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
            const float change = swapChange(one, other, std::abs(otherX - x), otherY - y);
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
                    trySwap(x, x + apart, y);
                }
            }
            // The row below keeps its codes when only pixels of its absolute runs change.
            if (below != nullptr) {
                for (int across = std::max(x - 1, 0); across <= std::min(x + 1, width_ - 1);
                     ++across) {
                    if (below->absolute[static_cast<std::size_t>(image_.left + across)]) {
                        trySwap(x, across, y + 1);
                    }
                }
            }
        }
        return lowered;
    }

    // What swapping the colours of two pixels `across` and `down` apart changes the error by: the
    // first-order terms of both, and for its size each one's own and what one's change does at
    // the other.
    float swapChange(std::size_t one, std::size_t other, int across, int down) const {
        const LinearRgb& from = palette_.linear(indices_[one]);
        const LinearRgb& to = palette_.linear(indices_[other]);
        const LinearRgb step{to.red - from.red, to.green - from.green, to.blue - from.blue};
        const LinearRgb& near = gradient_[one];
        const LinearRgb& far = gradient_[other];
        const LinearRgb& weightOne = weights_[one];
        const LinearRgb& weightOther = weights_[other];
        const float cross = spread1d_[static_cast<std::size_t>(reach_ + down)] *
                            spread1d_[static_cast<std::size_t>(reach_ + across)];
        const auto channel = [&](float delta, float toward, float away, float wOne, float wOther) {
            return 2 * delta * (toward - away) +
                   delta * delta * (energy_ * (wOne + wOther) - cross * (wOne + wOther));
        };
        return channel(step.red, near.red, far.red, weightOne.red, weightOther.red) +
               channel(step.green, near.green, far.green, weightOne.green, weightOther.green) +
               channel(step.blue, near.blue, far.blue, weightOne.blue, weightOther.blue);
    }

    const FittedImage& image() const { return image_; }

  private:
    const FittedImage& image_;
    int width_;
    int height_;
    std::vector<std::uint8_t> indices_;
    std::vector<float> kernel_;
    const PaletteMatcher palette_;
    std::vector<LinearRgb> weights_;
    std::vector<LinearRgb> gradient_;
    float energy_ = 0;
    int reach_ = 0;
    std::vector<float> spread1d_;
    std::vector<std::uint8_t> row_;
};

// The bytes that `length` pixels cost on their own in the shortest codes: one encoded run holds
// up to two, an absolute run two per byte, padded to an even number of bytes.
std::size_t ownBytes(std::size_t length) {
    return length <= 2 ? 2 : 2 + (length + 3) / 4 * 2;
}

// Each pass plans to spend this share of the bytes still spare: the plan prices stretches from
// each pixel's gain on its own, and the next pass spends what is left.
constexpr float kSpentShare = 0.8F;
// The price of a byte, in the weighted squared error of light that a pixel change takes off,
// that the first pass starts its search from, and the bounds of that search.
constexpr float kFirstPrice = 0.05F;
constexpr float kLowestPrice = 1e-9F;
constexpr float kHighestPrice = 1e9F;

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
    runs.bytes = codes.size();
    return runs;
}

std::vector<std::uint8_t> refineAbsolutePixels(const FittedImage& image,
                                               std::span<const std::uint8_t> content, int passes) {
    return refineAbsolutePixels(image, content, passes, gaussianBlur(image.content, kViewingBlur));
}

std::vector<std::uint8_t> refineAbsolutePixels(const FittedImage& image,
                                               std::span<const std::uint8_t> content, int passes,
                                               const LinearImage& reference) {
    BlurredError error(image, content, reference);
    const std::vector<bool> none(static_cast<std::size_t>(error.width()), false);
    for (int pass = 0; pass < passes; ++pass) {
        std::size_t changes = 0;
        RowRuns runs = rowRuns(error.pictureRow(0));
        for (int y = 0; y < error.height(); ++y) {
            RowRuns below;
            if (y + 1 < error.height()) {
                below = rowRuns(error.pictureRow(y + 1));
            }
            error.refineRow(y, runs, none, y + 1 < error.height() ? &below : nullptr, changes);
            runs = std::move(below);
        }
        if (changes == 0) {
            break;
        }
    }
    return std::move(error.indices());
}

std::vector<std::uint8_t> spendSpareBytes(const FittedImage& image,
                                          std::span<const std::uint8_t> content, int passes,
                                          const LinearImage& reference, std::uintmax_t budget) {
    BlurredError error(image, content, reference);
    const int width = error.width();
    const int height = error.height();
    const std::vector<std::uint8_t> start = composePicture(image, content);
    const std::uintmax_t fileBytes =
        encodeRle4Bitmap(kStartupPictureWidth, kStartupPictureHeight, start).size();
    std::vector<std::size_t> bytesOfRow(static_cast<std::size_t>(height));
    std::vector<RowRuns> runsOfRow(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        runsOfRow[static_cast<std::size_t>(y)] = rowRuns(error.pictureRow(y));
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
    std::vector<Freed> candidates;
    std::vector<std::uint8_t> before(static_cast<std::size_t>(width));
    float price = kFirstPrice;
    for (int pass = 0; pass < passes; ++pass) {
        const std::uintmax_t spare = budget - total;
        // What each pixel of an encoded run would bring if it could take any colour.
        for (int y = 0; y < height; ++y) {
            const RowRuns& runs = runsOfRow[static_cast<std::size_t>(y)];
            for (int x = 0; x < width; ++x) {
                const std::size_t at = error.at(x, y);
                gains[at] = runs.absolute[static_cast<std::size_t>(image.left + x)]
                                ? 0.0F
                                : std::max(0.0F, -error.bestFor(at).change);
            }
        }
        // The price of a byte at which the stretches worth freeing cost about what is spare,
        // found by halving: at a higher price fewer are worth it.
        const auto stretchesAt = [&](float perByte) {
            candidates.clear();
            for (int y = 0; y < height; ++y) {
                freedStretches(
                    runsOfRow[static_cast<std::size_t>(y)], y, image.left, width,
                    std::span(gains).subspan(error.at(0, y), static_cast<std::size_t>(width)),
                    perByte, candidates);
            }
            float bytes = 0;
            for (const Freed& one : candidates) {
                bytes += one.bytes;
            }
            return bytes;
        };
        const float spend = static_cast<float>(spare) * kSpentShare;
        // The price moves little from one pass to the next: it is bracketed by doubling or
        // halving the last, then halved between to within a few per cent.
        float low = price;
        float high = price;
        if (stretchesAt(price) > spend) {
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
        price = high;
        stretchesAt(high);
        std::vector<std::vector<std::pair<int, int>>> freedIn(static_cast<std::size_t>(height));
        for (const Freed& one : candidates) {
            freedIn[static_cast<std::size_t>(one.y)].emplace_back(one.first, one.end);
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
            const float lowered = error.refineRow(
                y, runsOfRow[static_cast<std::size_t>(y)], free,
                y + 1 < height ? &runsOfRow[static_cast<std::size_t>(y + 1)] : nullptr, changes);
            runsOfRow[static_cast<std::size_t>(y)] = rowRuns(error.pictureRow(y));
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
                runs = rowRuns(error.pictureRow(row.y));
                total = total - bytesOfRow[static_cast<std::size_t>(row.y)] + runs.bytes + 2;
                bytesOfRow[static_cast<std::size_t>(row.y)] = runs.bytes + 2;
            }
        }
        if (changes == 0) {
            break;
        }
    }
    assert(total ==
           fixed + std::accumulate(bytesOfRow.begin(), bytesOfRow.end(), std::uintmax_t{0}));
    (void)fixed;
    return std::move(error.indices());
}

}  // namespace tavro
