// SPDX-License-Identifier: MIT
#include "logo/colour_mapping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "logo/colour_space.hpp"
#include "logo/pattern_palette.hpp"
#include "picture/vga_palette.hpp"

namespace tavro {
namespace {

// OKLab's published values for the sRGB primaries and white.
TEST(ColourSpace, OklabMatchesItsPublishedValues) {
    const struct {
        Rgb colour;
        Oklab expected;
    } cases[] = {
        {{255, 255, 255}, {1.0F, 0.0F, 0.0F}},
        {{255, 0, 0}, {0.627955F, 0.224863F, 0.125846F}},
        {{0, 255, 0}, {0.866440F, -0.233888F, 0.179498F}},
        {{0, 0, 255}, {0.452014F, -0.032457F, -0.311528F}},
    };
    for (const auto& [colour, expected] : cases) {
        const Oklab got = oklabFromLinear(linearFromSrgb(colour));
        EXPECT_NEAR(got.lightness, expected.lightness, 1e-3);
        EXPECT_NEAR(got.a, expected.a, 1e-3);
        EXPECT_NEAR(got.b, expected.b, 1e-3);
    }
}

TEST(ColourSpace, SrgbCurveRoundTripsEveryByte) {
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        EXPECT_EQ(srgbFromLinear(linearFromSrgb(Rgb{byte, byte, byte})), (Rgb{byte, byte, byte}));
    }
    // The curve's published points: sRGB 0.5 is 21.4% of the light.
    EXPECT_NEAR(linearFromSrgb(0.5F), 0.214F, 1e-3);
}

TEST(ColourMapping, EveryVgaColourMapsToItself) {
    const PaletteMatcher matcher;
    PatternPalette mixed(true);
    for (std::uint8_t index = 0; index < 16; ++index) {
        const LinearRgb colour = linearFromSrgb(kVgaPalette[index]);
        EXPECT_EQ(matcher.nearest(colour), index);
        // Never a mix that looks the same.
        EXPECT_EQ(mixed.nearest(colour), index);
    }
}

// A dark navy, (0, 0, 75): by raw sRGB distance it is nearer to black (75) than to VGA blue
// (0, 0, 170; 95 away), but it is plainly blue to the eye, and CIELAB agrees (about 47 from
// blue against 54 from black).
TEST(ColourMapping, PerceptualDistanceWhereRawSrgbDisagrees) {
    const Rgb navy{0, 0, 75};
    std::uint8_t bySrgb = 0;
    int nearestSrgb = std::numeric_limits<int>::max();
    for (std::uint8_t index = 0; index < 16; ++index) {
        const Rgb& entry = kVgaPalette[index];
        const int distance = (navy.red - entry.red) * (navy.red - entry.red) +
                             (navy.green - entry.green) * (navy.green - entry.green) +
                             (navy.blue - entry.blue) * (navy.blue - entry.blue);
        if (distance < nearestSrgb) {
            nearestSrgb = distance;
            bySrgb = index;
        }
    }
    ASSERT_EQ(bySrgb, 0) << "raw sRGB picks black";
    EXPECT_EQ(PaletteMatcher().nearest(linearFromSrgb(navy)), 1) << "blue";
}

// The grid that narrows the search for the colour of least cost against a search of all 856.
TEST(PatternPalette, NearestAgreesWithAFullSearch) {
    PatternPalette palette(true);
    ASSERT_EQ(palette.size(), 16U + 120U * 7U);
    std::mt19937 random(856);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int sample = 0; sample < 20000; ++sample) {
        // Dark colours are where the grid's cells are widest in light.
        const LinearRgb colour{unit(random) * unit(random), unit(random),
                               unit(random) * unit(random) * unit(random)};
        const Oklab wanted = oklabFromLinear(colour);
        std::size_t best = 0;
        for (std::size_t number = 1; number < palette.size(); ++number) {
            if (palette.cost(wanted, number) < palette.cost(wanted, best)) {
                best = number;
            }
        }
        ASSERT_EQ(palette.nearest(colour), best)
            << colour.red << " " << colour.green << " " << colour.blue;
    }
}

TEST(PatternPalette, EveryRowOfAPatternRepeatsAfterTwoPixels) {
    PatternPalette palette(true);
    for (std::size_t number = 0; number < palette.size(); ++number) {
        const PatternColour& colour = palette[number];
        int shown = 0;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 2; ++x) {
                shown += patternPixel(colour, x, y) == colour.second && colour.share > 0;
                ASSERT_EQ(patternPixel(colour, x, y), patternPixel(colour, x + 2, y + 4));
            }
        }
        // The pattern shows the second colour in its share of the eight pixels.
        ASSERT_EQ(shown, colour.share) << number;
    }
}

}  // namespace
}  // namespace tavro
