// SPDX-License-Identifier: MIT
#include "logo/spare_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "logo/blurred_psnr.hpp"
#include "logo/colour_mapping.hpp"
#include "logo/colour_space.hpp"
#include "logo/picture_mapper.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {
namespace {

// 200 x 150 of soft colour: a slow ramp of hue and light with grain, which ordered patterns
// with many runs merged show in few bytes and much error.
FittedImage softColours() {
    FittedImage image;
    image.content = LinearImage(200, 150);
    image.left = (kStartupPictureWidth - 200) / 2;
    image.top = (kStartupPictureHeight - 150) / 2;
    std::mt19937 random(5);
    std::normal_distribution<double> grain(0, 6);
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 200; ++x) {
            const auto channel = [&](double value) {
                return static_cast<std::uint8_t>(
                    std::clamp(std::lround(value + grain(random)), 0L, 255L));
            };
            image.content.at(x, y) = linearFromSrgb(
                {channel(40 + x * 0.9), channel(60 + y * 0.8), channel(150 - x * 0.3 + y * 0.2)});
        }
    }
    return image;
}

std::uintmax_t fileBytes(const FittedImage& image, const std::vector<std::uint8_t>& content) {
    return encodeRle4Bitmap(kStartupPictureWidth, kStartupPictureHeight,
                            composePicture(image, content))
        .size();
}

// Whatever the bytes left below the budget, the picture spends them and still fits; the more
// there are, the lower the error; a picture already over the budget comes back as it was.
TEST(SpendSpareBytes, FitsEveryBudgetAndLowersTheErrorWithTheBytesItHas) {
    const FittedImage image = softColours();
    PictureMapper mapper(image.content);
    const std::vector<std::uint8_t> start = mapper.map({OrderedPatterns{0.004F}});
    const BlurredReference reference(image.content);
    const RefinementTarget target(reference.blurred());
    const PaletteMatcher colours;
    const std::uintmax_t startBytes = fileBytes(image, start);
    const double startPsnr = reference.psnr(start, colours);
    const std::vector<std::uint8_t> refined = refineAbsolutePixels(image, start, 10, target);
    const double refinedPsnr = reference.psnr(refined, colours);

    double lastPsnr = 0;
    for (const std::uintmax_t spare : {0U, 1U, 40U, 1'000U, 6'000U}) {
        SCOPED_TRACE(spare);
        const std::vector<std::uint8_t> spent =
            spendSpareBytes(image, start, 10, target, startBytes + spare);
        EXPECT_LE(fileBytes(image, spent), startBytes + spare);
        const double psnr = reference.psnr(spent, colours);
        EXPECT_GT(psnr, startPsnr);
        // A few bytes more may come out either way by a hair; a thousand buy clearly more.
        if (spare >= 1'000) {
            EXPECT_GT(psnr, lastPsnr + 0.1);
        } else {
            EXPECT_GT(psnr, lastPsnr - 0.05);
        }
        lastPsnr = psnr;
    }
    // With 6,000 bytes spare it does far better than refining without a byte more.
    EXPECT_GT(lastPsnr, refinedPsnr + 1.0);

    const std::vector<std::uint8_t> over =
        spendSpareBytes(image, start, 10, target, startBytes - 1);
    EXPECT_EQ(over, start);
}

// From pictures that already show the image well (diffusion, held runs or none, and mixes),
// refining lowers the error, at the image's edges too, where the blur repeats the outermost
// pixel; and spending with nothing spare, which merges runs where that saves bytes worth more
// than their error and spends them elsewhere, does no worse than refining alone.
TEST(SpendSpareBytes, RefiningAndMergingNeverUndoAGoodPicture) {
    const FittedImage image = softColours();
    PictureMapper mapper(image.content);
    const BlurredReference reference(image.content);
    const RefinementTarget target(reference.blurred());
    const PaletteMatcher colours;
    const DetailStep starts[] = {
        {LinearDiffusion{1, 0, true}},
        {LinearDiffusion{1, 0.05F, true}},
        {Diffused{0.5F}},
    };
    for (const DetailStep& step : starts) {
        SCOPED_TRACE(describeStep(step));
        const std::vector<std::uint8_t> start = mapper.map(step);
        const double startPsnr = reference.psnr(start, colours);
        const double refinedPsnr =
            reference.psnr(refineAbsolutePixels(image, start, 10, target), colours);
        EXPECT_GT(refinedPsnr, startPsnr + 0.5);
        const std::vector<std::uint8_t> spent =
            spendSpareBytes(image, start, 10, target, fileBytes(image, start));
        EXPECT_LE(fileBytes(image, spent), fileBytes(image, start));
        EXPECT_GE(reference.psnr(spent, colours), refinedPsnr - 0.05);
    }
}

// A dark photograph keeps its light: the blurred error alone leaves a block of faint light
// black. Each 32 x 32 block that the image lights (mean light at least 0.001) keeps at least
// half of it, one that it does not light stays black, and the picture still fits; with no byte
// spare, the picture comes back as it was.
TEST(SpendSpareBytes, DarkBlocksKeepHalfTheirLight) {
    FittedImage image;
    image.content = LinearImage(128, 64);
    image.left = 256;
    image.top = 224;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            const float light = x < 64 ? 0.002F : 0.0005F;
            image.content.at(x, y) = {light, light * 0.8F, light * 0.6F};
        }
    }
    const std::vector<std::uint8_t> black(128 * 64, 0);
    const BlurredReference reference(image.content);
    const RefinementTarget target(reference.blurred());
    const PaletteMatcher colours;
    const auto lightOf = [&](const std::vector<std::uint8_t>& content, int left, int top) {
        double shown = 0;
        double wanted = 0;
        for (int y = top; y < top + 32; ++y) {
            for (int x = left; x < left + 32; ++x) {
                const LinearRgb& one =
                    colours.linear(content[static_cast<std::size_t>(y * 128 + x)]);
                const LinearRgb& two = image.content.at(x, y);
                shown += (one.red + one.green + one.blue) / 3;
                wanted += (two.red + two.green + two.blue) / 3;
            }
        }
        return shown / wanted;
    };
    const std::uintmax_t blackBytes = fileBytes(image, black);
    const std::vector<std::uint8_t> lit = spendSpareBytes(image, black, 10, target, 60'000);
    EXPECT_LE(fileBytes(image, lit), 60'000u);
    for (int top : {0, 32}) {
        for (int left : {0, 32}) {
            EXPECT_GE(lightOf(lit, left, top), 0.5) << left << "," << top;
        }
        for (int left : {64, 96}) {
            EXPECT_EQ(lightOf(lit, left, top), 0) << left << "," << top;
        }
    }
    EXPECT_EQ(spendSpareBytes(image, black, 10, target, blackBytes), black);
}

}  // namespace
}  // namespace tavro
