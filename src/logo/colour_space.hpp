// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "logo/linear_image.hpp"
#include "picture/bitmap.hpp"

namespace tavro {

// OKLab: lightness L (0 black, 1 white) and two opponent axes, built so that equal distances
// look about equally different. Plain sRGB distance overrates differences between dark
// colours and underrates those between light ones.
struct Oklab {
    float lightness = 0;
    float a = 0;
    float b = 0;
};

// The sRGB transfer curve, both ways, on 0 to 1.
float linearFromSrgb(float encoded);
float srgbFromLinear(float linear);

LinearRgb linearFromSrgb(Rgb colour);
// Rounded to the nearest 8-bit value; out-of-range light is clamped first.
Rgb srgbFromLinear(LinearRgb colour);

Oklab oklabFromLinear(LinearRgb colour);

// How far apart two colours look. With only 16 colours to choose from, plain OKLab distance
// lets a mid grey land on cyan, whose lightness is nearer than either grey's: counting the
// difference in colour twice keeps greys grey and a navy blue still blue.
inline constexpr float kChromaWeight = 2;

inline float squaredDistance(const Oklab& first, const Oklab& second) {
    const float lightness = first.lightness - second.lightness;
    const float a = first.a - second.a;
    const float b = first.b - second.b;
    return lightness * lightness + kChromaWeight * (a * a + b * b);
}

}  // namespace tavro
