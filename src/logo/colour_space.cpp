// SPDX-License-Identifier: MIT
#include "logo/colour_space.hpp"

#include <algorithm>
#include <cmath>

namespace tavro {

float linearFromSrgb(float encoded) {
    // Values at or below the threshold, negatives included, take the straight part, so pow never
    // gets a negative base. On the curve, 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
    return encoded <= 0.04045F ? encoded / 12.92F : std::pow((encoded + 0.055F) / 1.055F, 2.4F);
}

float srgbFromLinear(float linear) {
    // Keeps the result within 0 to 1, which the 8-bit conversion below relies on to stay within 0
    // to 255.
    linear = std::clamp(linear, 0.0F, 1.0F);
    return linear <= 0.0031308F ? linear * 12.92F : 1.055F * std::pow(linear, 1.0F / 2.4F) - 0.055F;
}

LinearRgb linearFromSrgb(Rgb colour) {
    return {linearFromSrgb(colour.red / 255.0F), linearFromSrgb(colour.green / 255.0F),
            linearFromSrgb(colour.blue / 255.0F)};
}

Rgb srgbFromLinear(LinearRgb colour) {
    const auto channel = [](float linear) {
        // The cast alone would truncate: light 0.2 encodes to about 0.4845, times 255 is 123.55,
        // stored as 124.
        return static_cast<std::uint8_t>(std::lround(srgbFromLinear(linear) * 255.0F));
    };
    return {channel(colour.red), channel(colour.green), channel(colour.blue)};
}

Oklab oklabFromLinear(LinearRgb colour) {
    // The matrices of OKLab's definition: linear sRGB to cone responses, then the cube root
    // and on to lightness and the two opponent axes.
    const float long_ =
        0.4122214708F * colour.red + 0.5363325363F * colour.green + 0.0514459929F * colour.blue;
    const float medium =
        0.2119034982F * colour.red + 0.6806995451F * colour.green + 0.1073969566F * colour.blue;
    const float short_ =
        0.0883024619F * colour.red + 0.2817188376F * colour.green + 0.6299787005F * colour.blue;
    // Unlike pow with a fractional exponent, cbrt also accepts negative responses. Equal channels
    // make all three roots equal, so greys land at a and b near 0.
    const float l = std::cbrt(long_);
    const float m = std::cbrt(medium);
    const float s = std::cbrt(short_);
    return {0.2104542553F * l + 0.7936177850F * m - 0.0040720468F * s,
            1.9779984951F * l - 2.4285922050F * m + 0.4505937099F * s,
            0.0259040371F * l + 0.7827717662F * m - 0.8086757660F * s};
}

}  // namespace tavro
