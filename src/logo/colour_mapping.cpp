// SPDX-License-Identifier: MIT
#include "logo/colour_mapping.hpp"

namespace tavro {

// Derives the OKLab entry from the linear one just stored, so both tables describe the same colour
// at each index and a search needs no conversions of the palette.
PaletteMatcher::PaletteMatcher(const Palette16& palette) {
    for (std::size_t index = 0; index < palette.size(); ++index) {
        linear_[index] = linearFromSrgb(palette[index]);
        oklab_[index] = oklabFromLinear(linear_[index]);
    }
}

std::uint8_t PaletteMatcher::nearest(const Oklab& colour) const {
    std::uint8_t best = 0;
    float bestDistance = squaredDistance(colour, oklab_[0]);
    for (std::uint8_t index = 1; index < oklab_.size(); ++index) {
        const float distance = squaredDistance(colour, oklab_[index]);
        // A NaN distance is never less, so such a colour falls to entry 0.
        if (distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace tavro
