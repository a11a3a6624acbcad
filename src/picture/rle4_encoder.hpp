// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/vga_palette.hpp"

namespace tavro {

// One run of a row's RLE4 codes: an encoded run (two alternating colours) or an absolute one.
struct Rle4Run {
    std::uint8_t length = 0;
    bool absolute = false;
};

// The RLE4 codes of one row of 4-bit palette indices, without its end of line: the shortest
// mix of encoded runs (up to 255 pixels of two alternating colours, two bytes) and absolute
// runs (3 to 255 pixels, two per byte, padded to an even number of bytes). Never a delta and
// never an early end of line: how the VGA logo code treats skipped pixels is not known. Of
// equally short encodings it takes, from left to right, the encoded run over an absolute run
// and the longer absolute run over a shorter one, so the output is stable; the whole stream
// moves where long patterns are split from row to row (see append).
//
// The encoder keeps its working memory from row to row: a picture's rows, encoded again and
// again while a picture is searched for, cost no allocation. One encoder serves one thread.
class Rle4RowEncoder {
  public:
    // The runs of the row's codes, left to right; valid until the next call.
    std::span<const Rle4Run> runs(std::span<const std::uint8_t> row);
    // How many bytes the row's codes take.
    std::size_t bytes(std::span<const std::uint8_t> row);
    // The row's codes, after what `codes` holds. A pattern longer than a run, which takes
    // several runs whatever their lengths, has its first run `stagger` pixels shorter (modulo
    // what the same number of runs leaves over), so that its splits can differ from row to row.
    void append(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& codes,
                std::uint32_t stagger = 0);

  private:
    std::size_t plan(std::span<const std::uint8_t> row);

    std::vector<std::uint32_t> cheapest_;
    std::vector<Rle4Run> choice_;
    // Where an absolute run may end, and 2 * cheapest there + the place, which orders them.
    struct End {
        std::uint32_t place = 0;
        std::uint32_t key = 0;
    };
    std::vector<End> window_;
    std::vector<Rle4Run> runs_;
};

// One row's codes, by an encoder of its own.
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
