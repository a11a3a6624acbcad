// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "logo/colour_space.hpp"
#include "logo/linear_image.hpp"
#include "picture/vga_palette.hpp"

namespace tavro {

// The palette entry nearest to a colour, measured in OKLab. Of entries at the same distance
// the lower index wins, so that a colour halfway between two always maps the same way.
class PaletteMatcher {
  public:
    explicit PaletteMatcher(const Palette16& palette = kVgaPalette);

    std::uint8_t nearest(const Oklab& colour) const;
    std::uint8_t nearest(LinearRgb colour) const { return nearest(oklabFromLinear(colour)); }

    const LinearRgb& linear(std::uint8_t index) const { return linear_[index]; }
    const Oklab& oklab(std::uint8_t index) const { return oklab_[index]; }

  private:
    std::array<LinearRgb, 16> linear_;
    std::array<Oklab, 16> oklab_;
};

}  // namespace tavro
