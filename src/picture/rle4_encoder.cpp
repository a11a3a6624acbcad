// SPDX-License-Identifier: MIT
#include "picture/rle4_encoder.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavro {

namespace {

constexpr std::size_t kLongestRun = 255;
constexpr std::size_t kShortestAbsoluteRun = 3;

// Bytes of an absolute run of `length` pixels: the escape, then the pixels padded to a word.
std::size_t absoluteRunBytes(std::size_t length) {
    return 2 + (length + 3) / 4 * 2;
}

void putLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
    for (int byte = 0; byte < size; ++byte) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
    }
}

}  // namespace

std::vector<std::uint8_t> encodeRle4Row(std::span<const std::uint8_t> row) {
    // cheapest[i]: the fewest bytes that encode row[i..]. It never grows as i moves right
    // (drop the first pixel of the best encoding: a run shortens, an absolute run of 3 becomes
    // an encoded run of 2), so of runs that cost alike the longest is as good as any. That
    // leaves one encoded run per start, the longest, and one absolute run per cost.
    const std::size_t width = row.size();
    std::vector<std::size_t> cheapest(width + 1, 0);
    struct Choice {
        std::size_t length = 0;
        bool absolute = false;
    };
    std::vector<Choice> choice(width);
    // How many pixels from here on alternate between this pixel and the next, unbounded.
    std::size_t alternating = 0;
    for (std::size_t start = width; start-- > 0;) {
        alternating = start + 2 < width && row[start + 2] == row[start]
                          ? alternating + 1
                          : std::min<std::size_t>(2, width - start);
        const std::size_t encoded = std::min(kLongestRun, alternating);
        cheapest[start] = 2 + cheapest[start + encoded];
        choice[start] = {encoded, false};
        const std::size_t remaining = width - start;
        if (remaining < kShortestAbsoluteRun) {
            continue;
        }
        // One run per cost, the longest of that cost, cheapest first. No run can leave less
        // than what follows the longest one, so once a run's own bytes plus that exceed the
        // best so far, no longer run helps. Of equal totals the longer run is kept.
        const std::size_t longest = std::min(kLongestRun, remaining);
        const std::size_t leastAfter = cheapest[start + longest];
        for (std::size_t words = 1; 2 + 2 * words + leastAfter <= cheapest[start]; ++words) {
            const std::size_t length = std::min(4 * words, longest);
            const std::size_t cost = absoluteRunBytes(length) + cheapest[start + length];
            if (cost < cheapest[start] || (cost == cheapest[start] && choice[start].absolute)) {
                cheapest[start] = cost;
                choice[start] = {length, true};
            }
            if (length == longest) {
                break;
            }
        }
    }

    std::vector<std::uint8_t> codes;
    codes.reserve(cheapest[0]);
    for (std::size_t start = 0; start < width; start += choice[start].length) {
        const auto [length, absolute] = choice[start];
        if (!absolute) {
            const std::uint8_t second = length > 1 ? row[start + 1] : row[start];
            codes.push_back(static_cast<std::uint8_t>(length));
            codes.push_back(static_cast<std::uint8_t>(row[start] << 4 | second));
            continue;
        }
        codes.push_back(0);
        codes.push_back(static_cast<std::uint8_t>(length));
        for (std::size_t pixel = 0; pixel < length; pixel += 2) {
            const std::uint8_t low = pixel + 1 < length ? row[start + pixel + 1] : 0;
            codes.push_back(static_cast<std::uint8_t>(row[start + pixel] << 4 | low));
        }
        // Ties going to the encoded run leave only absolute runs of 4k or 4k + 3 pixels, which
        // need no pad; the pad stays for the format's sake.
        if ((length + 1) / 2 % 2 == 1) {
            codes.push_back(0);
        }
    }
    assert(codes.size() == cheapest[0]);
    return codes;
}

std::vector<std::uint8_t> encodeRle4(int width, int height, std::span<const std::uint8_t> pixels) {
    assert(width > 0 && height > 0);
    const auto rowWidth = static_cast<std::size_t>(width);
    assert(pixels.size() == rowWidth * static_cast<std::size_t>(height));
    assert(
        std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t index) { return index < 16; }));
    std::vector<std::uint8_t> stream;
    for (int row = height - 1; row >= 0; --row) {
        const std::vector<std::uint8_t> codes =
            encodeRle4Row(pixels.subspan(static_cast<std::size_t>(row) * rowWidth, rowWidth));
        stream.insert(stream.end(), codes.begin(), codes.end());
        stream.insert(stream.end(), {0, 0});
    }
    stream.insert(stream.end(), {0, 1});
    return stream;
}

std::vector<std::uint8_t> encodeRle4Bitmap(int width, int height,
                                           std::span<const std::uint8_t> pixels,
                                           const Palette16& palette) {
    const std::vector<std::uint8_t> stream = encodeRle4(width, height, pixels);
    constexpr std::uint32_t kPixelOffset = 14 + 40 + 16 * 4;
    const auto streamSize = static_cast<std::uint32_t>(stream.size());
    std::vector<std::uint8_t> file = {'B', 'M'};
    file.reserve(kPixelOffset + stream.size());
    putLittleEndian(file, kPixelOffset + streamSize, 4);
    putLittleEndian(file, 0, 4);  // reserved
    putLittleEndian(file, kPixelOffset, 4);
    putLittleEndian(file, 40, 4);
    putLittleEndian(file, static_cast<std::uint32_t>(width), 4);
    putLittleEndian(file, static_cast<std::uint32_t>(height), 4);
    putLittleEndian(file, 1, 2);  // planes
    putLittleEndian(file, 4, 2);  // bits per pixel
    putLittleEndian(file, 2, 4);  // RLE4
    putLittleEndian(file, streamSize, 4);
    putLittleEndian(file, 0, 4);  // pixels per metre, across and down: unstated
    putLittleEndian(file, 0, 4);
    putLittleEndian(file, 16, 4);  // colours used
    putLittleEndian(file, 0, 4);   // all of them important
    for (const Rgb& colour : palette) {
        file.insert(file.end(), {colour.blue, colour.green, colour.red, 0});
    }
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

}  // namespace tavro
