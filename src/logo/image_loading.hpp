// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/expected.hpp"
#include "logo/fitted_image.hpp"

namespace tavro {

// --fit: the whole image, letterboxed on the background; --fill: the picture covered, the
// image's overhang cut off evenly on both sides.
enum class Placement { Fit, Fill };

// Why an image could not be read: one of the texts of messages.hpp and, where the image library
// said more, its words.
struct ImageFailure {
    std::string_view reason;
    std::string detail;
};

using LoadedImage = Expected<FittedImage, ImageFailure>;

// Prepares the image library once: only the loaders for PNG, JPEG, GIF and WebP, none of the
// many others it can reach, stay usable. False when it cannot start.
bool startImageLibrary();

// A whole image file (PNG, JPEG, GIF's first frame, WebP, or a Windows bitmap, which our own
// decoder reads) turned upright by its EXIF orientation, into sRGB from its colour profile or
// CMYK, flattened onto `background` (a palette index), and resized with a Lanczos filter in
// linear light to fit or fill the 640 x 480 picture.
LoadedImage loadFittedImage(std::span<const std::uint8_t> bytes, Placement placement,
                            std::uint8_t background);

// The size of the content for a source of `width` x `height`: with Fit the largest that keeps
// its shape inside the picture, never less than a pixel; with Fill the whole picture.
struct ContentSize {
    int width = 0;
    int height = 0;
};
ContentSize fittedSize(int width, int height, Placement placement);

// The part of a source that Fill shows: the largest rectangle of the picture's shape in its
// middle. Cut before the resize, so that a thin source never grows into a huge one.
struct SourceArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
SourceArea fillArea(int width, int height);

// By how much a JPEG shown `width` x `height` (upright) is shrunk while it is decoded: the
// largest of 8, 4 and 2 that leaves at least twice what the picture shows of it for the resize
// in linear light, or 1.
int jpegShrinkOnLoad(int width, int height, Placement placement);

}  // namespace tavro
