// SPDX-License-Identifier: MIT
#include "logo/fitted_image.hpp"

#include <algorithm>
#include <cassert>

#include "logo/colour_space.hpp"
#include "picture/startup_picture.hpp"
#include "picture/vga_palette.hpp"

namespace tavro {

std::vector<std::uint8_t> composePicture(const FittedImage& image,
                                         std::span<const std::uint8_t> contentIndices) {
    const LinearImage& content = image.content;
    assert(contentIndices.size() == content.pixels.size());
    assert(image.left >= 0 && image.top >= 0 &&
           image.left + content.width <= kStartupPictureWidth &&
           image.top + content.height <= kStartupPictureHeight);
    std::vector<std::uint8_t> picture(
        static_cast<std::size_t>(kStartupPictureWidth) * kStartupPictureHeight, image.background);
    const auto width = static_cast<std::size_t>(content.width);
    for (int y = 0; y < content.height; ++y) {
        const auto from = contentIndices.begin() +
                          static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width);
        std::copy(from, from + static_cast<std::ptrdiff_t>(width),
                  picture.begin() + (image.top + y) * kStartupPictureWidth + image.left);
    }
    return picture;
}

bool showsExactly(const FittedImage& image, std::span<const std::uint8_t> picture) {
    const LinearImage& content = image.content;
    assert(picture.size() ==
           static_cast<std::size_t>(kStartupPictureWidth) * kStartupPictureHeight);
    for (int y = 0; y < content.height; ++y) {
        for (int x = 0; x < content.width; ++x) {
            const std::uint8_t index =
                picture[static_cast<std::size_t>(image.top + y) * kStartupPictureWidth +
                        static_cast<std::size_t>(image.left + x)];
            if (srgbFromLinear(content.at(x, y)) != kVgaPalette[index]) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace tavro
