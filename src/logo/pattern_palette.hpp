// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "logo/colour_mapping.hpp"
#include "logo/colour_space.hpp"
#include "logo/linear_image.hpp"

namespace tavro {

// Pairs of palette colours are mixed in eighths by a pattern 2 pixels wide and 4 tall. Every row
// of it repeats after two pixels, so a stretch of one mix along a row is a single encoded run of
// two alternating colours: as cheap as a flat run, while the eye, which adds up the light of
// neighbouring pixels, sees a colour between the two.
inline constexpr int kPatternShares = 8;

// How much a pattern's visibility counts against its colour; see PatternPalette::cost. A little
// keeps a near white from being shown as black and white; more costs accuracy that the
// blurred PSNR of photographs misses.
inline constexpr float kPatternVisibilityWeight = 0.03F;

// A colour a picture can show: one palette colour (`share` 0), or two in the pattern.
struct PatternColour {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    // Eighths of the pattern's pixels that show `second`.
    std::uint8_t share = 0;
    LinearRgb light;
    Oklab oklab;
    // How much the pattern itself shows, as the squared distance of its pixels from their mean:
    // a mix of black and white is far more visible, up close, than one of two greys.
    float visibility = 0;
};

// The palette index the pattern shows at a pixel of the picture.
std::uint8_t patternPixel(const PatternColour& colour, int x, int y);

// The palette's 16 colours, first and in their order, then, with `mixes`, every pair in every
// share from 1 to 7 eighths.
class PatternPalette {
  public:
    explicit PatternPalette(bool mixes, const Palette16& palette = kVgaPalette);

    std::size_t size() const { return colours_.size(); }

    // What showing colour `number` for `wanted` costs: how far apart they look, plus a share of
    // the pattern's visibility, so that of two mixes that look alike the calmer one is taken.
    float cost(const Oklab& wanted, std::size_t number) const {
        return squaredDistance(wanted, colours_[number].oklab) +
               kPatternVisibilityWeight * colours_[number].visibility;
    }
    const PatternColour& operator[](std::size_t number) const { return colours_[number]; }

    // The colour of least cost. Of colours at the same distance the lower number wins, so a
    // palette colour is never shown as a mix that looks the same.
    std::uint16_t nearest(LinearRgb colour);
    // The numbers of the few colours that can be nearest to anything close to `colour`, from a
    // grid over the colour cube that is filled in as pictures need it. Several threads may ask
    // at once: a cell is filled once, by whichever asks first, and is the same whoever does.
    std::span<const std::uint16_t> candidates(LinearRgb colour);

  private:
    void fillCell(int red, int green, int blue, std::vector<std::uint16_t>& cell) const;

    std::vector<PatternColour> colours_;
    // One list per cell of the grid, by sRGB value; empty until first asked for.
    std::vector<std::vector<std::uint16_t>> cells_;
    std::unique_ptr<std::once_flag[]> filled_;
};

}  // namespace tavro
