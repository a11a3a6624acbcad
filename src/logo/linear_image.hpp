// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tavro {

// A colour in linear light: sRGB primaries, 0 to 1 for what a screen shows. A resampling filter
// may overshoot that range a little.
struct LinearRgb {
    float red = 0;
    float green = 0;
    float blue = 0;
};

// Light outside what a screen shows is clamped: no colour can pay back an error that pushes
// past it.
inline LinearRgb clampedLight(LinearRgb colour) {
    return {std::clamp(colour.red, 0.0F, 1.0F), std::clamp(colour.green, 0.0F, 1.0F),
            std::clamp(colour.blue, 0.0F, 1.0F)};
}

// An image in linear light, rows top first, each left to right.
struct LinearImage {
    int width = 0;
    int height = 0;
    std::vector<LinearRgb> pixels;

    LinearImage() = default;
    LinearImage(int imageWidth, int imageHeight, LinearRgb fill = {})
        : width(imageWidth),
          height(imageHeight),
          pixels(static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight),
                 fill) {}

    LinearRgb& at(int x, int y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    const LinearRgb& at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

}  // namespace tavro
