// SPDX-License-Identifier: MIT
#include "logo/blurred_psnr.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "logo/colour_space.hpp"
#include "logo/rolling_blur.hpp"

namespace tavro {

// Scores a picture of palette indices against its source, both blurred in linear light, by PSNR
// over sRGB values. The source is clamped and blurred whole when a BlurredReference is built; each
// picture is then blurred row by row with a kernel of the same sigma, and the squared error of
// each pixel goes to a callback. One caller sums those errors over the picture, the other also
// sorts them into blocks and flat areas. The measuring methods are const and only read the blurred
// source and its sigma.
std::vector<float> gaussianKernel(float sigma) {
    // Three sigmas hold all but 0.3% of the weight.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    // The length is odd so that one weight sits at the centre: sigma 1.5 gives radius 5 and 11
    // weights, with offset -5 at index 0 and offset 0 at index 5.
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float total = 0;
    for (int offset = -radius; offset <= radius; ++offset) {
        const float weight = std::exp(-(offset * offset) / (2 * sigma * sigma));
        kernel[static_cast<std::size_t>(offset + radius)] = weight;
        total += weight;
    }
    // Scaled to sum to 1, so that an even area keeps its light although the tails are cut off.
    for (float& weight : kernel) {
        weight /= total;
    }
    return kernel;
}

namespace {

// One pass along rows (`across`) or columns.
LinearImage blurPass(const LinearImage& image, const std::vector<float>& kernel, bool across) {
    LinearImage blurred(image.width, image.height);
    const int radius = static_cast<int>(kernel.size() / 2);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            LinearRgb sum{};
            for (int offset = -radius; offset <= radius; ++offset) {
                const float weight = kernel[static_cast<std::size_t>(offset + radius)];
                // Clamping the coordinate repeats the edge pixel: at column 0 with radius 5,
                // offsets -5 to 0 all read column 0, and the weights still sum to 1.
                const LinearRgb& pixel =
                    across ? image.at(std::clamp(x + offset, 0, image.width - 1), y)
                           : image.at(x, std::clamp(y + offset, 0, image.height - 1));
                sum.red += pixel.red * weight;
                sum.green += pixel.green * weight;
                sum.blue += pixel.blue * weight;
            }
            blurred.at(x, y) = sum;
        }
    }
    return blurred;
}

}  // namespace

LinearImage gaussianBlur(const LinearImage& image, float sigma) {
    // Clamped before the blur, since afterwards the excess would have spread: light of 1.4 beside
    // 0.6 would average to 1.0 instead of 0.8.
    LinearImage clamped = image;
    for (LinearRgb& pixel : clamped.pixels) {
        pixel = {std::clamp(pixel.red, 0.0F, 1.0F), std::clamp(pixel.green, 0.0F, 1.0F),
                 std::clamp(pixel.blue, 0.0F, 1.0F)};
    }
    const std::vector<float> kernel = gaussianKernel(sigma);
    // A Gaussian splits into a pass along each axis: with 11 weights, 22 reads a pixel instead of
    // 121.
    return blurPass(blurPass(clamped, kernel, true), kernel, false);
}

BlurredReference::BlurredReference(const LinearImage& source, float sigma)
    : blurred_(gaussianBlur(source, sigma)), sigma_(sigma) {}

template <typename Each>
void BlurredReference::compare(std::span<const std::uint8_t> indices, const PaletteMatcher& matcher,
                               Each&& each) const {
    assert(indices.size() == blurred_.pixels.size());
    // The picture is blurred a few rows at a time, as gaussianBlur would blur it whole, so that
    // many pictures can be measured at once without a blurred copy of each: a row blurred
    // across is kept while the rows around it need it.
    const auto shown = [&](std::size_t index) {
        // The same clamp as the source had, so that both sides are blurred from the same range of
        // light.
        const LinearRgb& light = matcher.linear(indices[index]);
        return LinearRgb{std::clamp(light.red, 0.0F, 1.0F), std::clamp(light.green, 0.0F, 1.0F),
                         std::clamp(light.blue, 0.0F, 1.0F)};
    };
    const auto measure = [&](int x, int y, const LinearRgb& got) {
        // The blur adds up linear light, but the error is taken between sRGB values on a scale of
        // 255.
        const auto difference = [](float first, float second) {
            const double error = 255.0 * (srgbFromLinear(first) - srgbFromLinear(second));
            return error * error;
        };
        const LinearRgb& want = blurred_.at(x, y);
        each(x, y,
             difference(want.red, got.red) + difference(want.green, got.green) +
                 difference(want.blue, got.blue));
    };
    blurRowByRow(blurred_.width, blurred_.height, gaussianKernel(sigma_), shown, measure);
}

namespace {

// `values` counts channel values, three to a pixel, and must not be zero.
double psnrOf(double squaredError, std::size_t values) {
    const double meanSquaredError = squaredError / static_cast<double>(values);
    if (meanSquaredError == 0) {
        return std::numeric_limits<double>::infinity();
    }
    // A mean squared error of 1 gives about 48.1 dB, one of 100 about 28.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 / meanSquaredError);
}

}  // namespace

double BlurredReference::psnr(std::span<const std::uint8_t> indices,
                              const PaletteMatcher& matcher) const {
    double squaredError = 0;
    compare(indices, matcher, [&](int, int, double error) { squaredError += error; });
    return psnrOf(squaredError, 3 * blurred_.pixels.size());
}

std::vector<bool> BlurredReference::flatPixels(float flatRange) const {
    const int width = blurred_.width;
    const int height = blurred_.height;
    // Converted once up front, as up to nine windows read each pixel.
    std::vector<std::array<float, 3>> shown(blurred_.pixels.size());
    for (std::size_t at = 0; at < shown.size(); ++at) {
        const LinearRgb& light = blurred_.pixels[at];
        shown[at] = {255 * srgbFromLinear(light.red), 255 * srgbFromLinear(light.green),
                     255 * srgbFromLinear(light.blue)};
    }
    std::vector<bool> flat(shown.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::array<float, 3> least = shown[static_cast<std::size_t>(y * width + x)];
            std::array<float, 3> most = least;
            for (int row = std::max(0, y - 1); row <= std::min(height - 1, y + 1); ++row) {
                for (int column = std::max(0, x - 1); column <= std::min(width - 1, x + 1);
                     ++column) {
                    const std::array<float, 3>& value =
                        shown[static_cast<std::size_t>(row * width + column)];
                    for (std::size_t channel = 0; channel < 3; ++channel) {
                        least[channel] = std::min(least[channel], value[channel]);
                        most[channel] = std::max(most[channel], value[channel]);
                    }
                }
            }
            // The spread is taken over the whole window, not from the centre: with a range of 2,
            // neighbours of 99 and 102 around 100 are 3 apart, so the pixel is not flat.
            flat[static_cast<std::size_t>(y * width + x)] = most[0] - least[0] <= flatRange &&
                                                            most[1] - least[1] <= flatRange &&
                                                            most[2] - least[2] <= flatRange;
        }
    }
    return flat;
}

BlurredReference::WithBlocks BlurredReference::psnrWithBlocks(std::span<const std::uint8_t> indices,
                                                              const PaletteMatcher& matcher,
                                                              int side, float flatRange) const {
    assert(side > 0);
    // Rounded up so that a partial block counts: width 100 with side 16 gives 7 blocks, the last 4
    // pixels wide.
    const int across = (blurred_.width + side - 1) / side;
    const int down = (blurred_.height + side - 1) / side;
    const std::vector<bool> flat = flatPixels(flatRange);
    struct Block {
        double squaredError = 0;
        double flatSquaredError = 0;
        std::size_t flatPixels = 0;
    };
    double squaredError = 0;
    std::vector<Block> blocks(static_cast<std::size_t>(across) * static_cast<std::size_t>(down));
    compare(indices, matcher, [&](int x, int y, double error) {
        squaredError += error;
        // Row of blocks first: with side 16 and 7 blocks across, pixel (20, 35) falls in block 2 *
        // 7 + 1 = 15.
        Block& block = blocks[static_cast<std::size_t>(y / side * across + x / side)];
        block.squaredError += error;
        if (flat[static_cast<std::size_t>(y * blurred_.width + x)]) {
            block.flatSquaredError += error;
            ++block.flatPixels;
        }
    });
    WithBlocks measured{psnrOf(squaredError, 3 * blurred_.pixels.size()),
                        std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::infinity()};
    for (int row = 0; row < down; ++row) {
        for (int column = 0; column < across; ++column) {
            // The block's real size at the right and bottom edges; dividing by the full square
            // would make a cut-off block look better than it is.
            const auto width =
                static_cast<std::size_t>(std::min(side, blurred_.width - column * side));
            const auto height =
                static_cast<std::size_t>(std::min(side, blurred_.height - row * side));
            const Block& block = blocks[static_cast<std::size_t>(row * across + column)];
            measured.worstBlockPsnr =
                std::min(measured.worstBlockPsnr, psnrOf(block.squaredError, 3 * width * height));
            // Doubling avoids rounding the half: of 9 pixels, 5 flat ones are enough and 4 are
            // not. It also keeps out blocks without flat pixels, whose mean would divide by zero.
            if (2 * block.flatPixels >= width * height) {
                measured.worstFlatBlockPsnr =
                    std::min(measured.worstFlatBlockPsnr,
                             psnrOf(block.flatSquaredError, 3 * block.flatPixels));
            }
        }
    }
    return measured;
}

}  // namespace tavro
