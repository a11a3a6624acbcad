// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "picture/bitmap.hpp"

// Every reason why a file is not a readable bitmap, or not a start-up picture, in one place.
// Tests compare against these same texts.
namespace tavro::picture_reasons {

// A file that cannot be read as a bitmap
inline constexpr std::string_view kNoSignature = "the file does not start with BM";
inline constexpr std::string_view kHeadersCut = "the file ends inside the bitmap's headers";
inline constexpr std::string_view kUnknownInfoHeader = "the info header has an unknown size";
inline constexpr std::string_view kPlaneCount = "the plane count is not 1";
inline constexpr std::string_view kBitCount = "only 1, 4, 8 and 24 bits per pixel can be read";
inline constexpr std::string_view kUnknownCompression =
    "the compression is none of uncompressed, RLE8 and RLE4";
inline constexpr std::string_view kCompressionBits = "RLE8 needs 8 bits per pixel and RLE4 needs 4";
inline constexpr std::string_view kNoWidth = "the width is zero or negative";
inline constexpr std::string_view kNoHeight = "the height is zero";
inline constexpr std::string_view kTopDownCompressed =
    "a compressed bitmap cannot be stored top row first";
inline constexpr std::string_view kTooManyPixels = "the picture has more than 16 million pixels";
inline constexpr std::string_view kPaletteTooLarge =
    "the colour table claims more than 256 colours";
inline constexpr std::string_view kOffsetPastEnd =
    "the pixel data would start past the end of the file";
inline constexpr std::string_view kOffsetInsideHeaders =
    "the pixel data would start inside the headers";
inline constexpr std::string_view kPixelDataCut = "the pixel data is cut short";
inline constexpr std::string_view kRunPastRow = "a run goes past the end of its row";
inline constexpr std::string_view kPastLastRow = "the pixel data goes on past the last row";
inline constexpr std::string_view kDeltaOutside = "a delta moves outside the picture";
inline constexpr std::string_view kAbsoluteRunPastData =
    "an absolute run goes past the end of the data";
inline constexpr std::string_view kIndexPastPalette =
    "a pixel uses a colour that the colour table lacks";

// A bitmap that the VGA logo code does not show, or that does not fit the start file
inline constexpr std::string_view kNoEndOfBitmap =
    "the pixel data does not end with the end-of-bitmap mark";
// "the info header is 12 bytes, not 40"
std::string infoHeaderNot40(std::uint32_t size);
// "the picture is 320 x 200, not 640 x 480"
std::string not640x480(int width, int height);
// "the picture has 8 bits per pixel, not 4"
std::string not4Bits(int bitCount);
// "the picture is RLE8, not RLE4"; "the picture is uncompressed, not RLE4"
std::string notRle4(Compression compression);
// "the colour table has 256 entries, not at most 16"
std::string paletteOver16(std::size_t entries);
// "the picture is 70,123 bytes; at most 59,000 fit"
std::string tooLarge(std::uintmax_t size, std::uintmax_t budget);

}  // namespace tavro::picture_reasons
