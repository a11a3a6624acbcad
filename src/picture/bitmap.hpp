// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.hpp"

namespace tavro {

// The compression field of a Windows bitmap's info header.
enum class Compression : std::uint32_t { None = 0, Rle8 = 1, Rle4 = 2 };

// "uncompressed", "RLE8" or "RLE4".
std::string_view compressionName(Compression compression);

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A decoded Windows bitmap.
struct Bitmap {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    Compression compression = Compression::None;
    // 40 for the usual info header (its later, longer versions give their own size), 12 for
    // the core header.
    std::uint32_t infoHeaderSize = 0;
    // The file stores the top row first (a negative height).
    bool topDown = false;
    // A compressed stream ended with the end-of-bitmap escape rather than just running out.
    // Always true for an uncompressed bitmap.
    bool endOfBitmap = false;
    std::vector<Rgb> palette;
    // Rows top first, each left to right: one palette index per pixel, or red, green and blue
    // for 24 bits per pixel. Pixels that a delta or an early end skips are index 0.
    std::vector<std::uint8_t> pixels;
};

// A bitmap, or why the bytes are not one: one of the texts in picture_reasons.hpp.
using DecodedBitmap = Expected<Bitmap, std::string_view>;

// Memory stays bounded whatever the header claims.
inline constexpr std::int64_t kMostPixels = 16'000'000;

// How strictly a run-length row is held to the width. Some writers encode each row with the
// padding it would have uncompressed (to 32 bits), so their runs go past the width: an image
// read as input may have that padding, and what falls in it is dropped. A start-up picture
// may not.
enum class RowPadding { Refused, Dropped };

// Decodes a whole bitmap file: the 40-byte info header (or a later version of it) or the
// 12-byte core header; 1, 4, 8 or 24 bits per pixel; uncompressed, RLE8 or RLE4. Never reads or
// writes outside `bytes` and the result, whatever they hold.
DecodedBitmap decodeBitmap(std::span<const std::uint8_t> bytes,
                           RowPadding padding = RowPadding::Refused);

}  // namespace tavro
