// SPDX-License-Identifier: MIT
#include "logo/blurred_psnr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "logo/colour_mapping.hpp"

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
            reference.psnrWithBlocks(picture, matcher, 32);
        EXPECT_EQ(measured.psnr, whole);
        EXPECT_NEAR(measured.worstBlockPsnr,
                    whole - 10 * std::log10(kWidth * kHeight / double(testCase.blockPixels)), 1e-6);
        // One block the size of the image is the image.
        EXPECT_NEAR(reference.psnrWithBlocks(picture, matcher, kWidth).worstBlockPsnr, whole, 1e-9);
    }
}

}  // namespace
}  // namespace tavro
