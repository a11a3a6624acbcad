// SPDX-License-Identifier: MIT
#include "logo/fitted_image.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "logo/colour_space.hpp"
#include "picture/vga_palette.hpp"

namespace tavro {
namespace {

LinearImage row(const std::vector<LinearRgb>& pixels) {
    LinearImage image(static_cast<int>(pixels.size()), 1);
    image.pixels = pixels;
    return image;
}

// Each palette colour gives its own index, light a screen cannot show rounds as the screen
// would, and one pixel a step off the palette leaves no exact picture at all.
TEST(ExactContent, GivesEachPixelsPaletteIndexOnlyWhenEveryPixelIsInThePalette) {
    std::vector<LinearRgb> palette;
    std::vector<std::uint8_t> indices;
    for (std::uint8_t index = 0; index < 16; ++index) {
        palette.push_back(linearFromSrgb(kVgaPalette[index]));
        indices.push_back(index);
    }
    EXPECT_EQ(exactContent(row(palette)), indices);

    const std::optional<std::vector<std::uint8_t>> overshoot =
        exactContent(row({{1.02F, 1.01F, 1.05F}, {-0.01F, 0.0F, -0.02F}}));
    ASSERT_TRUE(overshoot);
    EXPECT_EQ(kVgaPalette[(*overshoot)[0]], (Rgb{255, 255, 255}));
    EXPECT_EQ(kVgaPalette[(*overshoot)[1]], (Rgb{0, 0, 0}));

    std::vector<LinearRgb> offByOne = palette;
    offByOne.push_back(linearFromSrgb(Rgb{0, 0, 1}));
    EXPECT_FALSE(exactContent(row(offByOne)));
}

}  // namespace
}  // namespace tavro
