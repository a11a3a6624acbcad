// SPDX-License-Identifier: MIT
#include "logo/pixel_refinement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "logo/blurred_psnr.hpp"
#include "logo/colour_mapping.hpp"
#include "logo/colour_space.hpp"
#include "logo/picture_mapper.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {
namespace {

std::uintmax_t fileBytes(const FittedImage& image, const std::vector<std::uint8_t>& content) {
    return encodeRle4Bitmap(kStartupPictureWidth, kStartupPictureHeight,
                            composePicture(image, content))
        .size();
}

// A pattern that runs the width of the picture takes three runs, split at the 255-pixel limit;
// its colours change as one, or its texture would change at a split. The image: blue and light
// blue half and half, then from x = 320 blue and light cyan; the picture starts as one
// alternation of blue and light blue in every row, which either stays or changes as a whole.
TEST(RefineAbsolutePixels, APatternSplitAtTheRunLimitChangesAsOne) {
    FittedImage image;
    image.content = LinearImage(kStartupPictureWidth, 4);
    image.top = (kStartupPictureHeight - 4) / 2;
    const PaletteMatcher colours;
    const auto half = [&](std::uint8_t one, std::uint8_t two) {
        const LinearRgb &a = colours.linear(one), &b = colours.linear(two);
        return LinearRgb{(a.red + b.red) / 2, (a.green + b.green) / 2, (a.blue + b.blue) / 2};
    };
    std::vector<std::uint8_t> start;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < kStartupPictureWidth; ++x) {
            image.content.at(x, y) = x < 320 ? half(1, 9) : half(1, 11);
            start.push_back(x % 2 == 0 ? 1 : 9);
        }
    }
    const BlurredReference reference(image.content);
    const RefinementTarget target(reference.blurred());
    const std::vector<std::uint8_t> refined = refineAbsolutePixels(image, start, 10, target);
    EXPECT_EQ(fileBytes(image, refined), fileBytes(image, start));
    for (int y = 0; y < 4; ++y) {
        for (int x = 2; x < kStartupPictureWidth; ++x) {
            const std::size_t at = static_cast<std::size_t>(y * kStartupPictureWidth + x);
            ASSERT_EQ(refined[at], refined[at - 2]) << "row " << y << ", column " << x;
        }
    }
}

// Strokes of text a pixel wide, light grey (sRGB 200, between two of the 16) on black, from a
// picture of the nearest colours: the blur cannot tell a stroke from one taken apart into dots
// of the same light, so refining against the blurred error alone breaks strokes up and lights
// pixels beside them. With the content's own colours each pixel's own error counts too: fewer
// strokes broken, at a blurred PSNR about as high.
TEST(RefineAbsolutePixels, TheContentsOwnColoursKeepStrokesOfText) {
    FittedImage image;
    image.content = LinearImage(96, 32);
    image.left = 272;
    image.top = 224;
    const auto stroke = [](int x, int y) {
        return (x % 8 == 0 && x > 0 && y >= 6 && y < 26) || (y == 16 && x >= 8 && x <= 88);
    };
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 96; ++x) {
            image.content.at(x, y) =
                stroke(x, y) ? linearFromSrgb(Rgb{200, 200, 200}) : LinearRgb{};
        }
    }
    const BlurredReference reference(image.content);
    const std::vector<std::uint8_t> start = PictureMapper(image.content).map({PlainColours{}});
    // Stroke pixels shown black, and pixels off the strokes shown lit.
    const auto faults = [&](const std::vector<std::uint8_t>& content) {
        int broken = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 96; ++x) {
                const bool black = content[static_cast<std::size_t>(y * 96 + x)] == 0;
                broken += stroke(x, y) == black ? 1 : 0;
            }
        }
        return broken;
    };
    ASSERT_EQ(faults(start), 0);
    const std::vector<std::uint8_t> blurredOnly =
        refineAbsolutePixels(image, start, 10, RefinementTarget(reference.blurred()));
    const RefinementTarget withOwn(reference.blurred(), shownContent(image.content));
    const std::vector<std::uint8_t> own = refineAbsolutePixels(image, start, 10, withOwn);
    const PaletteMatcher colours;
    EXPECT_LT(faults(own), faults(blurredOnly) * 9 / 10);
    EXPECT_GT(reference.psnr(own, colours), reference.psnr(blurredOnly, colours) - 0.5);
    EXPECT_GT(reference.psnr(own, colours), reference.psnr(start, colours));
}

// Warm near-white paper, lighter at the top, from a picture diffused as the search starts one:
// the blurred error alone adds pairs of far colours whose lights cancel (magenta and green,
// brown and blue), specks to the eye; near-white pixels' own error counts for more, and keeps
// the paper to white, light grey and yellow, the colours that warm it.
TEST(RefineAbsolutePixels, NearWhitePaperKeepsToTheColoursNearIt) {
    FittedImage image;
    image.content = LinearImage(128, 64);
    image.left = 256;
    image.top = 208;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            const auto fade = [y](int top, int foot) {
                return static_cast<std::uint8_t>(top + (foot - top) * y / 63);
            };
            image.content.at(x, y) =
                linearFromSrgb(Rgb{fade(247, 236), fade(244, 230), fade(238, 218)});
        }
    }
    const BlurredReference reference(image.content);
    const std::vector<std::uint8_t> start = PictureMapper(image.content).map({Diffused{0.64F}});
    const RefinementTarget target(reference.blurred(), shownContent(image.content));
    const std::vector<std::uint8_t> refined = refineAbsolutePixels(image, start, 10, target);
    const auto specks = [](const std::vector<std::uint8_t>& content) {
        constexpr std::uint8_t kLightGrey = 7, kYellow = 14, kWhite = 15;
        return std::count_if(content.begin(), content.end(), [](std::uint8_t colour) {
            return colour != kLightGrey && colour != kYellow && colour != kWhite;
        });
    };
    const PaletteMatcher colours;
    // 2% of the pixels; without the near-white weight 8%, more than the 6.5% it starts with.
    EXPECT_LT(specks(refined), 128 * 64 / 25);
    EXPECT_GT(reference.psnr(refined, colours), reference.psnr(start, colours));
}

// Navy to orange down the rows, colours that no grain of the 16 reaches, from a picture of one
// colour or alternation a row: refined by the slope of the sRGB curve at the light wanted
// alone, a step of light there is misjudged and the refinement lowers the measure it refines by.
TEST(RefineAbsolutePixels, ColoursOutOfReachAreWeighedByTheLightReached) {
    FittedImage image;
    image.content = LinearImage(128, 96);
    image.left = 256;
    image.top = 192;
    for (int y = 0; y < 96; ++y) {
        const auto fade = [y](int top, int foot) {
            return static_cast<std::uint8_t>(top + (foot - top) * y / 95);
        };
        for (int x = 0; x < 128; ++x) {
            image.content.at(x, y) = linearFromSrgb(Rgb{fade(0, 255), fade(0, 165), fade(128, 0)});
        }
    }
    const BlurredReference reference(image.content);
    const std::vector<std::uint8_t> start = PictureMapper(image.content).map({RowPatterns{}});
    const RefinementTarget target(reference.blurred(), shownContent(image.content));
    const std::vector<std::uint8_t> refined = refineAbsolutePixels(image, start, 10, target);
    const PaletteMatcher colours;
    EXPECT_GT(reference.psnr(refined, colours), reference.psnr(start, colours) + 0.2);
}

}  // namespace
}  // namespace tavro
