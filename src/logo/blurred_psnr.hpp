// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "logo/colour_mapping.hpp"
#include "logo/linear_image.hpp"

namespace tavro {

// How far the eye, a little way from the screen, sees the picture: the viewing distance is
// modelled by a Gaussian blur of 1.5 pixels on both sides. Plain PSNR would punish the noise of
// dithering that the eye averages away, and so always prefer no dithering.
inline constexpr float kViewingBlur = 1.5F;

// A Gaussian blur in linear light, where light adds up as the eye sums it. Edges repeat their
// outermost pixel. Light outside 0 to 1 is clamped first: a screen cannot show it.
LinearImage gaussianBlur(const LinearImage& image, float sigma);

// The source blurred once, against which results of many detail steps are measured.
class BlurredReference {
  public:
    explicit BlurredReference(const LinearImage& source, float sigma = kViewingBlur);

    // PSNR in dB of the picture `indices` (one palette index per pixel of the source), both
    // blurred, over the three 8-bit sRGB channels. Identical pictures give infinity.
    double psnr(std::span<const std::uint8_t> indices, const PaletteMatcher& matcher) const;

    // The PSNR as psnr() gives it, and in the same pass that of the block of `side` x `side`
    // pixels that the picture shows worst; the blocks are laid from the top left, so those at
    // the right and bottom edges may be smaller. A picture can measure well on the whole and
    // show one part of the image in the wrong tone. Besides, over the pixels where the blurred
    // source is flat (no channel of the 3 x 3 around the pixel more than `flatRange` apart, in
    // 8-bit sRGB values), the PSNR of the worst block of which at least half is flat; infinity
    // when none is. The eye sees a tone that is a little off in a flat area, not beside an edge.
    struct WithBlocks {
        double psnr = 0;
        double worstBlockPsnr = 0;
        double worstFlatBlockPsnr = 0;
    };
    WithBlocks psnrWithBlocks(std::span<const std::uint8_t> indices, const PaletteMatcher& matcher,
                              int side, float flatRange) const;

    // The source, blurred.
    const LinearImage& blurred() const { return blurred_; }

  private:
    // Calls `each(x, y, error)` with the squared error of every pixel summed over the three
    // channels, row by row.
    template <typename Each>
    void compare(std::span<const std::uint8_t> indices, const PaletteMatcher& matcher,
                 Each&& each) const;

    // Whether each pixel lies where the blurred source is flat, as psnrWithBlocks says.
    std::vector<bool> flatPixels(float flatRange) const;

    LinearImage blurred_;
    float sigma_;
};

}  // namespace tavro
