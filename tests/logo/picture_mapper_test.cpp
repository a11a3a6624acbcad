// SPDX-License-Identifier: MIT
#include "logo/picture_mapper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "logo/colour_mapping.hpp"
#include "logo/colour_space.hpp"

namespace tavro {
namespace {

// A grey ramp in linear light, black at the left to white at the right, the same on every row.
LinearImage greyRamp(int width, int height) {
    LinearImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float light = static_cast<float>(x) / static_cast<float>(width - 1);
            image.at(x, y) = {light, light, light};
        }
    }
    return image;
}

// The mean difference, in linear light, between the mean of each 8 x 8 block of the picture and
// of the source: what the eye sees from a little way off.
float blockError(const LinearImage& source, const std::vector<std::uint8_t>& indices) {
    const PaletteMatcher matcher;
    float total = 0;
    int blocks = 0;
    for (int top = 0; top + 8 <= source.height; top += 8) {
        for (int left = 0; left + 8 <= source.width; left += 8) {
            float wanted = 0;
            float shown = 0;
            for (int y = top; y < top + 8; ++y) {
                for (int x = left; x < left + 8; ++x) {
                    const LinearRgb& pixel =
                        matcher.linear(indices[static_cast<std::size_t>(y * source.width + x)]);
                    wanted += source.at(x, y).green;
                    shown += (pixel.red + pixel.green + pixel.blue) / 3;
                }
            }
            total += std::abs(wanted - shown) / 64;
            ++blocks;
        }
    }
    return total / static_cast<float>(blocks);
}

std::vector<int> runLengths(const std::vector<std::uint8_t>& indices, int width, int row) {
    std::vector<int> runs;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t pixel = indices[static_cast<std::size_t>(row * width + x)];
        if (x == 0 || pixel != indices[static_cast<std::size_t>(row * width + x - 1)]) {
            runs.push_back(0);
        }
        ++runs.back();
    }
    return runs;
}

TEST(Dithering, ModesOnAGreyRamp) {
    const LinearImage ramp = greyRamp(128, 16);
    PictureMapper mapper(ramp);
    const std::vector<std::uint8_t> none = mapper.map({PlainColours{}});
    const std::vector<std::uint8_t> ordered = mapper.map({OrderedPatterns{}});
    const std::vector<std::uint8_t> diffused = mapper.map({Diffused{1}});

    // Without dithering, the four greys of the palette in order of lightness, in long bands.
    const PaletteMatcher matcher;
    for (int x = 1; x < ramp.width; ++x) {
        EXPECT_GE(matcher.oklab(none[static_cast<std::size_t>(x)]).lightness,
                  matcher.oklab(none[static_cast<std::size_t>(x - 1)]).lightness);
    }
    for (const std::uint8_t index : none) {
        EXPECT_TRUE(index == 0 || index == 8 || index == 7 || index == 15) << int{index};
    }
    // Patterns and diffusion show the ramp's light where the bands could not.
    const float bandError = blockError(ramp, none);
    EXPECT_GT(bandError, 0.05F);
    EXPECT_LT(blockError(ramp, ordered), bandError / 4);
    EXPECT_LT(blockError(ramp, diffused), bandError / 4);
    EXPECT_NE(ordered, diffused);
    // The same input gives the same picture.
    EXPECT_EQ(mapper.map({Diffused{1}}), diffused);
    EXPECT_EQ(PictureMapper(ramp).map({OrderedPatterns{}}), ordered);
}

// Light grey is 0.40 of white's light and the first mix towards white 0.48: a flat grey of 0.44
// falls halfway, where the nearest pattern alone is off by 0.04 and diffusion makes it up.
TEST(Dithering, DiffusionShowsWhatLiesBetweenThePatterns) {
    const LinearImage flat(64, 32, LinearRgb{0.44F, 0.44F, 0.44F});
    PictureMapper mapper(flat);
    const PaletteMatcher matcher;
    const auto meanLight = [&](const std::vector<std::uint8_t>& indices) {
        float total = 0;
        for (const std::uint8_t index : indices) {
            total += matcher.linear(index).green;
        }
        return total / static_cast<float>(indices.size());
    };
    EXPECT_GT(std::abs(meanLight(mapper.map({OrderedPatterns{}})) - 0.44F), 0.03F);
    EXPECT_LT(std::abs(meanLight(mapper.map({Diffused{1}})) - 0.44F), 0.005F);
}

TEST(Dithering, WeakerDiffusionStaysBetweenOrderedAndFull) {
    const LinearImage ramp = greyRamp(128, 16);
    PictureMapper mapper(ramp);
    EXPECT_EQ(mapper.map({Diffused{0}}), mapper.map({OrderedPatterns{}}));
    // Diffusion of half the error changes the picture, but less than full diffusion does.
    const std::vector<std::uint8_t> ordered = mapper.map({OrderedPatterns{}});
    const auto changed = [&](const std::vector<std::uint8_t>& other) {
        int count = 0;
        for (std::size_t at = 0; at < ordered.size(); ++at) {
            count += ordered[at] != other[at];
        }
        return count;
    };
    const int half = changed(mapper.map({Diffused{0.5F}}));
    EXPECT_GT(half, 0);
    EXPECT_LT(half, changed(mapper.map({Diffused{1}})));
}

// Noise, so that every pixel wants a colour of its own.
LinearImage noise(int width, int height) {
    LinearImage image(width, height);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    for (LinearRgb& pixel : image.pixels) {
        pixel = {unit(random), unit(random), unit(random)};
    }
    return image;
}

TEST(Dithering, MergingTakesRowsDownToFewerRuns) {
    const LinearImage image = noise(200, 6);
    for (const Dither dither : {Dither::None, Dither::Ordered}) {
        SCOPED_TRACE(std::string(ditherName(dither)));
        const auto merged = [dither](float weight) {
            return dither == Dither::None ? DetailStep{PlainColours{weight}}
                                          : DetailStep{OrderedPatterns{weight}};
        };
        PictureMapper mapper(image);
        // A weight too small to matter keeps every pixel's own nearest colour, on rows narrow
        // enough for the search to take every colour that is nearest to a pixel.
        const LinearImage narrow = noise(40, 6);
        PictureMapper narrowMapper(narrow);
        EXPECT_EQ(narrowMapper.map(merged(1e-9F)), narrowMapper.map(merged(0)));
        std::size_t previous = SIZE_MAX;
        for (const float weight : {0.0F, 0.01F, 0.1F, 100.0F}) {
            const std::vector<std::uint8_t> mapped = mapper.map(merged(weight));
            std::size_t runs = 0;
            for (int row = 0; row < image.height; ++row) {
                // A run along a row is one colour, or two alternating.
                std::size_t rowRuns = 0;
                for (int x = 0; x < image.width; ++x) {
                    const auto at = [&](int column) {
                        return mapped[static_cast<std::size_t>(row * image.width + column)];
                    };
                    rowRuns += x < 2 || at(x) != at(x - 2) ? 1 : 0;
                }
                runs += rowRuns;
                if (weight == 100.0F) {
                    // One colour or mix for the whole row: its pixels alternate at most.
                    EXPECT_EQ(rowRuns, 2U) << row;
                }
            }
            EXPECT_LT(runs, previous) << weight;
            previous = runs;
        }
    }
    // Without patterns, a row is runs of single colours.
    PictureMapper mapper(image);
    const std::vector<std::uint8_t> plain = mapper.map({PlainColours{100}});
    for (int row = 0; row < image.height; ++row) {
        EXPECT_EQ(runLengths(plain, image.width, row).size(), 1U);
    }
}

}  // namespace
}  // namespace tavro
