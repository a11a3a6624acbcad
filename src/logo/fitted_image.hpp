// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "logo/linear_image.hpp"

namespace tavro {

// A source image made ready for the start-up picture: resized, in linear light, and where it
// stands on the 640 x 480 picture. Whatever it leaves uncovered shows the background colour.
struct FittedImage {
    LinearImage content;
    int left = 0;
    int top = 0;
    std::uint8_t background = 0;
};

// The whole picture's palette indices, rows top first: the background with the content's
// indices (one per pixel of `image.content`) in their place.
std::vector<std::uint8_t> composePicture(const FittedImage& image,
                                         std::span<const std::uint8_t> contentIndices);

// Whether `picture` (the whole picture's palette indices, as composePicture gives) shows every
// pixel of the content in its own colour, rounded to 8-bit sRGB.
bool showsExactly(const FittedImage& image, std::span<const std::uint8_t> picture);

}  // namespace tavro
