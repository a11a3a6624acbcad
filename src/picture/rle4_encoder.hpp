// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "picture/vga_palette.hpp"

namespace tavro {

// The RLE4 codes of one row of 4-bit palette indices, without its end of line: the shortest
// mix of encoded runs (up to 255 pixels of two alternating colours, two bytes) and absolute
// runs (3 to 255 pixels, two per byte, padded to an even number of bytes). Never a delta and
// never an early end of line: how the VGA logo code treats skipped pixels is not known. Of
// equally short encodings it takes, from left to right, the encoded run over an absolute run
// and the longer absolute run over a shorter one, so the output is stable.
std::vector<std::uint8_t> encodeRle4Row(std::span<const std::uint8_t> row);

// The whole RLE4 stream of `pixels` (rows top first, `width` indices each): rows bottom first,
// each followed by an end of line, then the end of bitmap.
std::vector<std::uint8_t> encodeRle4(int width, int height, std::span<const std::uint8_t> pixels);

// A whole Windows bitmap file: 14-byte file header, 40-byte info header, 4 bits per pixel,
// RLE4, the 16 colours of `palette`, then the stream of encodeRle4.
std::vector<std::uint8_t> encodeRle4Bitmap(int width, int height,
                                           std::span<const std::uint8_t> pixels,
                                           const Palette16& palette = kVgaPalette);

}  // namespace tavro
