// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "logo/fitted_image.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/vga_palette.hpp"

namespace tavro {

// How the shortest RLE4 codes of a picture row cover it. A pixel in an absolute run can take
// any colour, and either colour of an encoded run (its first, third, ... pixels, or its second,
// fourth, ...) can change as a whole, at no cost in bytes: the same codes still hold the row.
// Encoded runs that carry on one pattern past the 255-pixel limit of a run are one stretch here.
struct RowRuns {
    struct Encoded {
        std::size_t start = 0;
        std::size_t length = 0;
    };
    std::vector<bool> absolute;  // pixel by pixel
    std::vector<Encoded> encoded;
    std::size_t bytes = 0;  // of the codes, without the end of line
};
// The bytes that `length` pixels cost on their own in the shortest codes: one encoded run holds
// up to two, an absolute run two per byte, padded to an even number of bytes.
inline std::size_t ownBytes(std::size_t length) {
    return length <= 2 ? 2 : 2 + (length + 3) / 4 * 2;
}

// Into `runs`, with `encoder`'s memory and the runs' own kept from row to row.
void rowRuns(std::span<const std::uint8_t> row, Rle4RowEncoder& encoder, RowRuns& runs);

// What the refinements of one image measure against: its content blurred as the measure blurs
// it, and at each pixel how much an error of light weighs in each channel. Made once, so that
// refinements side by side share it instead of holding a copy each.
struct RefinementTarget {
    // `ownColours`: the content itself (see shownContent), against which each pixel's own error
    // is counted beside the blurred one; without them only the blurred error counts. With them
    // each pixel's error is weighed by the slope of the sRGB curve between the light wanted and
    // the light that a fine grain of the 16 colours reaches there, not by the slope at the light
    // wanted alone, which misjudges a step where the colours cannot reach it: refined with the
    // latter, the navy-to-orange gradient measured 1 dB below its unrefined rows.
    explicit RefinementTarget(const LinearImage& blurredContent, std::vector<Rgb> ownColours = {});

    const LinearImage& reference;
    std::vector<Rgb> shown;
    std::vector<LinearRgb> weights;
    // The weights blurred over where a pixel's blurred light overlaps with that of the pixels
    // around: what a change of the pixel's light weighs, at it and at its neighbours.
    std::vector<LinearRgb> overlapWeights;
};

// The content's colours in 8-bit sRGB, one per pixel, for a RefinementTarget: a quarter of the
// memory of its light, kept while the light itself is let go.
std::vector<Rgb> shownContent(const LinearImage& content);

// Lowers the blurred error of a picture without a byte more: in up to `passes` passes, each
// pixel of the content that lies in an absolute run, and each colour of an encoded run that
// lies inside the content, takes the colour among the 16 that lowers the error of the picture
// blurred in linear light, weighted as 8-bit sRGB values weigh it (direct binary search, one
// pixel at a time). The error of a change is priced from the blurred error
// around the pixel, kept up to date as changes are made, not by blurring the picture again. The
// rows are encoded once per pass, so a pass sees the runs that the last one left. The error is that
// against `target`, and `content` is refined in its place. Returns the content's indices.
std::vector<std::uint8_t> refineAbsolutePixels(const FittedImage& image,
                                               std::vector<std::uint8_t> content, int passes,
                                               const RefinementTarget& target);

}  // namespace tavro
