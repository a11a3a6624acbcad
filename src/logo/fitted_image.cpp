// SPDX-License-Identifier: MIT
#include "logo/fitted_image.hpp"

#include <algorithm>
#include <cassert>

#include "logo/colour_space.hpp"
#include "picture/startup_picture.hpp"
#include "picture/vga_palette.hpp"

namespace tavro {

// Lays a fitted image's palette indices over a background-filled picture, and finds those indices
// by direct lookup when no colour needs approximating. What exactContent returns has the length
// and row order composePicture expects for the same content.
std::vector<std::uint8_t> composePicture(const FittedImage& image,
                                         std::span<const std::uint8_t> contentIndices) {
    const LinearImage& content = image.content;
    assert(contentIndices.size() ==
           static_cast<std::size_t>(content.width) * static_cast<std::size_t>(content.height));
    // The row copy below checks no bounds itself: content too wide would run on into the next
    // picture row.
    assert(image.left >= 0 && image.top >= 0 &&
           image.left + content.width <= kStartupPictureWidth &&
           image.top + content.height <= kStartupPictureHeight);
    std::vector<std::uint8_t> picture(
        static_cast<std::size_t>(kStartupPictureWidth) * kStartupPictureHeight, image.background);
    const auto width = static_cast<std::size_t>(content.width);
    for (int y = 0; y < content.height; ++y) {
        const auto from = contentIndices.begin() +
                          static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width);
        // With left 160 and top 120, content row 0 starts at 120 * 640 + 160 = 76960.
        std::copy(from, from + static_cast<std::ptrdiff_t>(width),
                  picture.begin() + (image.top + y) * kStartupPictureWidth + image.left);
    }
    return picture;
}

std::optional<std::vector<std::uint8_t>> exactContent(const LinearImage& content) {
    std::vector<std::uint8_t> indices;
    indices.reserve(content.pixels.size());
    for (const LinearRgb& pixel : content.pixels) {
        const auto found = std::find(kVgaPalette.begin(), kVgaPalette.end(), srgbFromLinear(pixel));
        if (found == kVgaPalette.end()) {
            // One colour missing drops the whole result, while content without pixels skips the
            // loop and yields an empty vector, not nullopt.
            return std::nullopt;
        }
        indices.push_back(static_cast<std::uint8_t>(found - kVgaPalette.begin()));
    }
    return indices;
}

}  // namespace tavro
