// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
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
// indices (one per pixel of `image.content`) in their place. Only the content's size and place
// are read, not its light.
std::vector<std::uint8_t> composePicture(const FittedImage& image,
                                         std::span<const std::uint8_t> contentIndices);

// The content's palette indices, one per pixel, when every pixel's colour rounded to 8-bit sRGB
// is one of the palette's: a picture shows the image exactly when its content is these. None
// when some pixel's colour is not in the palette.
std::optional<std::vector<std::uint8_t>> exactContent(const LinearImage& content);

}  // namespace tavro
