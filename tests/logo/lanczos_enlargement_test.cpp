// SPDX-License-Identifier: MIT
#include "logo/lanczos_enlargement.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

LinearImage filled(int width, int height, float light) {
    LinearImage image(width, height);
    for (LinearRgb& pixel : image.pixels) {
        pixel = {light, light, light};
    }
    return image;
}

// The weights of each pixel add up to one: a flat image stays flat, to the edges.
TEST(LanczosEnlargement, AFlatImageStaysFlat) {
    const LinearImage enlarged = enlargeKeepingCentres(filled(3, 2, 0.4F), 7, 5);
    ASSERT_EQ(enlarged.width, 7);
    ASSERT_EQ(enlarged.height, 5);
    for (const LinearRgb& pixel : enlarged.pixels) {
        EXPECT_NEAR(pixel.red, 0.4F, 1e-6F);
        EXPECT_NEAR(pixel.blue, 0.4F, 1e-6F);
    }
}

// Black and white side by side, enlarged four times: with the pixel centres in place the row
// is the same read from either end in the other colour, and the image does not move.
TEST(LanczosEnlargement, CentresStayWhereTheyWere) {
    LinearImage pair = filled(2, 1, 0);
    pair.at(1, 0) = {1, 1, 1};
    const LinearImage enlarged = enlargeKeepingCentres(pair, 8, 1);
    for (int x = 0; x < 8; ++x) {
        EXPECT_NEAR(enlarged.at(x, 0).green + enlarged.at(7 - x, 0).green, 1.0F, 1e-5F) << x;
    }
    EXPECT_LT(enlarged.at(3, 0).green, 0.5F);
    EXPECT_GT(enlarged.at(4, 0).green, 0.5F);
}

// A side that is already as long as asked, or longer, is left as it is.
TEST(LanczosEnlargement, OnlyASideThatGrowsChanges) {
    LinearImage image = filled(4, 3, 0.2F);
    image.at(2, 1) = {0.9F, 0.1F, 0.5F};
    const LinearImage same = enlargeKeepingCentres(image, 2, 3);
    EXPECT_EQ(same.width, 4);
    EXPECT_EQ(same.height, 3);
    EXPECT_EQ(same.at(2, 1).red, 0.9F);
    EXPECT_EQ(same.at(2, 1).blue, 0.5F);
}

}  // namespace
}  // namespace tavro
