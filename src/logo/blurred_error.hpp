// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "logo/colour_mapping.hpp"
#include "logo/fitted_image.hpp"
#include "logo/pixel_refinement.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/vga_palette.hpp"

namespace tavro {

// A blur without clamping, as the measure blurs (errors are signed), in the place of `values`.
std::vector<LinearRgb> blurredSigned(std::vector<LinearRgb> values, int width, int height,
                                     const std::vector<float>& kernel);

// The light of a colour as a block of the picture adds it up: the mean of its channels, as far
// as a screen shows them.
float shownLight(const LinearRgb& colour);

// A colour for a pixel or a run's phase, and what it changes the error by (below zero lowers
// it); colour -1 when no colour lowers it.
struct Recolouring {
    int colour = -1;
    float change = 0;
};

// The error of a picture blurred in linear light against the blurred source, weighted as 8-bit
// sRGB values weigh it, kept up to date pixel by pixel as the picture changes: the error's
// gradient (the weighted error blurred back onto the pixels it came from) is all a change needs
// besides its own size.
class BlurredError {
  public:
    BlurredError(const FittedImage& image, std::vector<std::uint8_t> content,
                 const RefinementTarget& target);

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

    // The picture's column of the content's first pixel.
    int left() const { return image_.left; }

    // The best colour for one pixel on its own.
    Recolouring bestFor(int x, int y) const;

    // What a pixel's own error, unblurred, changes by when it goes from `now` to `light`,
    // weighted a small share of what the blurred error weighs: of pictures that blur alike it
    // prefers the one closer pixel by pixel, so that the strokes of text and the edges of
    // drawings are not taken apart into dots and dashes that the blur cannot tell from them.
    // Nothing without the content's own colours.
    float ownChange(std::size_t here, const LinearRgb& now, const LinearRgb& light) const;
    // The pixel's own error (as ownChange) added to a change priced by its gradient `toward`
    // and its `curvature`: the own error is quadratic in the step of light as well, so it moves
    // both, and the colours are priced at no cost more.
    void addOwn(std::size_t here, LinearRgb& toward, LinearRgb& curvature) const;

    // Of the colours with more light than the pixel's own, the one whose change costs the
    // blurred error least for each unit of light it adds (to second order), and that light.
    // None (-1) when no colour is lighter.
    struct Lighter {
        int colour = -1;
        float cost = 0;  // per unit of light
        float light = 0;
    };
    Lighter lighterFor(int x, int y) const;

    // The best colour for one phase of an encoded run (its first, third, ... pixels from
    // `first`, up to `end`): they change together, so the change costs the sum of their
    // first-order terms and, for its size, every pair of them as near as the blur reaches.
    Recolouring bestForPhase(int y, int first, int end) const;

    // A pixel takes a new colour: the gradient around it moves with the error it changes.
    void recolour(int x, int y, std::uint8_t colour);

    // The runs of the content's row `y` as the picture holds it, by an encoder kept from row to
    // row.
    void runsOf(int y, RowRuns& runs) { rowRuns(pictureRow(y), encoder_, runs); }

    // The content's row `y` as the picture holds it, bars and all.
    std::span<const std::uint8_t> pictureRow(int y);

    // Refines row `y` given its runs: each colour of an encoded run with no pixel in `free`,
    // and each pixel that is in an absolute run or in `free`, takes the colour that lowers the
    // error. Returns what the changes took off the error, to first and second order.
    float refineRow(int y, const RowRuns& runs, const std::vector<bool>& free,
                    std::size_t& changes);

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

}  // namespace tavro
