// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "logo/fitted_image.hpp"

namespace tavro {

// How the shortest RLE4 codes of a picture row cover it. A pixel in an absolute run can take
// any colour, and either colour of an encoded run (its first, third, ... pixels, or its second,
// fourth, ...) can change as a whole, at no cost in bytes: the same codes still hold the row.
struct RowRuns {
    struct Encoded {
        std::size_t start = 0;
        std::size_t length = 0;
    };
    std::vector<bool> absolute;  // pixel by pixel
    std::vector<Encoded> encoded;
};
RowRuns rowRuns(std::span<const std::uint8_t> row);

// Lowers the blurred error of a picture without a byte more: in up to `passes` passes, each
// pixel of the content that lies in an absolute run, and each colour of an encoded run that
// lies inside the content, takes the colour among the 16 that lowers
// the error of the picture blurred in linear light, weighted as 8-bit sRGB values weigh it
// (direct binary search, one pixel at a time). The error of a change is priced from the
// blurred error around the pixel, kept up to date as changes are made, not by blurring the
// picture again. The rows are encoded once per pass, so a pass sees the runs that the last one
// left. Returns the content's indices.
std::vector<std::uint8_t> refineAbsolutePixels(const FittedImage& image,
                                               std::span<const std::uint8_t> content, int passes);
// What the refinements of one image measure against: its content blurred as the measure blurs
// it, and at each pixel how much an error of light weighs in each channel. Made once, so that
// refinements side by side share it instead of holding a copy each.
struct RefinementTarget {
    explicit RefinementTarget(const LinearImage& blurredContent);

    const LinearImage& reference;
    std::vector<LinearRgb> weights;
};
// The same, against `target`, refining `content` in its place.
std::vector<std::uint8_t> refineAbsolutePixels(const FittedImage& image,
                                               std::vector<std::uint8_t> content, int passes,
                                               const RefinementTarget& target);

}  // namespace tavro
