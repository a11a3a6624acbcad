// SPDX-License-Identifier: MIT
#include "logo/blurred_psnr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "logo/colour_mapping.hpp"
#include "logo/colour_space.hpp"

namespace tavro {
namespace {

// A 64 x 52 image in palette colour 1 with a 4 x 4 flaw of white, against a picture all in
// colour 1: the blur spreads the flaw's error five pixels, all of it within the flaw's block,
// so that block holds the picture's whole error and the others none. The worst block's PSNR is
// then the whole picture's, less the share of the pixels that the block covers: 32 x 32 of
// them inside, 32 x 20 in the bottom row of blocks, which the image cuts short.
TEST(BlurredReference, TheWorstBlockHoldsTheErrorOverItsOwnPixels) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 52;
    struct Case {
        const char* name;
        int left;
        int top;
        int blockPixels;
    };
    const Case cases[] = {
        {"inside", 40, 10, 32 * 32},
        {"bottom_edge", 10, 44, 32 * 20},
    };
    const PaletteMatcher matcher;
    const std::vector<std::uint8_t> picture(kWidth * kHeight, 1);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LinearImage image(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool flaw = x >= testCase.left && x < testCase.left + 4 &&
                                  y >= testCase.top && y < testCase.top + 4;
                image.at(x, y) = flaw ? LinearRgb{1, 1, 1} : matcher.linear(1);
            }
        }
        const BlurredReference reference(image);
        const double whole = reference.psnr(picture, matcher);
        const BlurredReference::WithBlocks measured =
            reference.psnrWithBlocks(picture, matcher, 32, 2);
        EXPECT_EQ(measured.psnr, whole);
        EXPECT_NEAR(measured.worstBlockPsnr,
                    whole - 10 * std::log10(kWidth * kHeight / double(testCase.blockPixels)), 1e-6);
        // One block the size of the image is the image.
        EXPECT_NEAR(reference.psnrWithBlocks(picture, matcher, kWidth, 2).worstBlockPsnr, whole,
                    1e-9);
    }
}

// Over a flat source every pixel counts as flat, and the flat blocks measure as the whole: a
// source of (40, 40, 200) against a picture all in palette colour 1, (0, 0, 170), is 40, 40 and
// 30 off. Stripes two pixels wide of black and green, blurred, still vary by more than 2 across
// any 3 x 3 in green: no block is flat, not even one that has a flat square of 16 x 16 in it.
TEST(BlurredReference, OnlyFlatBlocksMeasureTheirFlatPixels) {
    const PaletteMatcher matcher;
    const std::vector<std::uint8_t> picture(64 * 64, 1);
    const LinearRgb off = linearFromSrgb(Rgb{40, 40, 200});
    LinearImage flat(64, 64);
    LinearImage stripes(64, 64);
    LinearImage square(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            flat.at(x, y) = off;
            stripes.at(x, y) = x % 4 < 2 ? matcher.linear(0) : matcher.linear(2);
            const bool inSquare = x >= 8 && x < 24 && y >= 8 && y < 24;
            square.at(x, y) = inSquare ? off : stripes.at(x, y);
        }
    }
    const double expected = 10 * std::log10(255.0 * 255.0 / ((40 * 40 + 40 * 40 + 30 * 30) / 3.0));
    const BlurredReference::WithBlocks measured =
        BlurredReference(flat).psnrWithBlocks(picture, matcher, 32, 2);
    EXPECT_NEAR(measured.worstFlatBlockPsnr, expected, 1e-3);
    EXPECT_NEAR(measured.psnr, expected, 1e-3);
    for (const LinearImage* busy : {&stripes, &square}) {
        EXPECT_TRUE(std::isinf(
            BlurredReference(*busy).psnrWithBlocks(picture, matcher, 32, 2).worstFlatBlockPsnr));
    }
}

}  // namespace
}  // namespace tavro
