// SPDX-License-Identifier: MIT

#include "logo/greedy_rle4.hpp"

#include <algorithm>
#include <cstddef>

namespace tavro::bench {

namespace {

constexpr std::size_t kLongest = 255;
// An absolute run is broken off for an encoded run only from 8 pixels on: leaving absolute mode
// and coming back costs about 4 bytes, as much as 8 pixels inside it. (Of 3 to 12, 7 to 9 give
// the smallest files on the sample photographs.)
constexpr std::size_t kBreakForRun = 8;

// How many pixels from `start` alternate between the first two, at most 255.
std::size_t alternatingFrom(std::span<const std::uint8_t> row, std::size_t start) {
    std::size_t length = std::min<std::size_t>(2, row.size() - start);
    while (start + length < row.size() && length < kLongest &&
           row[start + length] == row[start + length - 2]) {
        ++length;
    }
    return length;
}

void putRun(std::vector<std::uint8_t>& stream, std::span<const std::uint8_t> row, std::size_t start,
            std::size_t length) {
    const std::uint8_t second = length > 1 ? row[start + 1] : row[start];
    stream.push_back(static_cast<std::uint8_t>(length));
    stream.push_back(static_cast<std::uint8_t>(row[start] << 4 | second));
}

void putRow(std::vector<std::uint8_t>& stream, std::span<const std::uint8_t> row) {
    std::size_t at = 0;
    while (at < row.size()) {
        // A pair that repeats (ABAB, or AA) is worth an encoded run.
        const std::size_t run = alternatingFrom(row, at);
        if (run >= 3 || at + run == row.size()) {
            putRun(stream, row, at, run);
            at += run;
            continue;
        }
        std::size_t end = at + 1;
        while (end < row.size() && end - at < kLongest &&
               alternatingFrom(row, end) < kBreakForRun) {
            ++end;
        }
        const std::size_t length = end - at;
        if (length < 3) {
            for (std::size_t pixel = 0; pixel < length; ++pixel) {
                putRun(stream, row, at + pixel, 1);
            }
        } else {
            stream.insert(stream.end(), {0, static_cast<std::uint8_t>(length)});
            for (std::size_t pixel = 0; pixel < length; pixel += 2) {
                const std::uint8_t low = pixel + 1 < length ? row[at + pixel + 1] : 0;
                stream.push_back(static_cast<std::uint8_t>(row[at + pixel] << 4 | low));
            }
            if ((length + 1) / 2 % 2 == 1) {
                stream.push_back(0);
            }
        }
        at = end;
    }
    stream.insert(stream.end(), {0, 0});
}

}  // namespace

std::vector<std::uint8_t> encodeRle4Greedily(int width, int height,
                                             std::span<const std::uint8_t> pixels) {
    const auto rowWidth = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> stream;
    for (int row = height - 1; row >= 0; --row) {
        putRow(stream, pixels.subspan(static_cast<std::size_t>(row) * rowWidth, rowWidth));
    }
    stream.insert(stream.end(), {0, 1});
    return stream;
}

}  // namespace tavro::bench
