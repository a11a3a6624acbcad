// SPDX-License-Identifier: MIT
#include "picture/rle4_encoder.hpp"

#include <algorithm>
#include <array>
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

std::size_t Rle4RowEncoder::plan(std::span<const std::uint8_t> row) {
    // cheapest[i]: the fewest bytes that encode row[i..]. It never grows as i moves right
    // (drop the first pixel of the best encoding: a run shortens, an absolute run of 3 becomes
    // an encoded run of 2), so of runs that cost alike the longest is as good as any. That
    // leaves one encoded run per start, the longest, and one absolute run per cost: 4w pixels
    // for w words, or every pixel it may take.
    //
    // An absolute run of w words from `start` to `end` = start + 4w costs 2 + 2w +
    // cheapest[end], which is 2 + (2 * cheapest[end] + end - start) / 2: the best such end is
    // the one of least 2 * cheapest[end] + end among the ends 4, 8, ... 252 pixels on. Those
    // ends keep to one class of the position modulo 4, and as `start` steps left by 4 the range
    // of ends steps with it, so each class keeps its ends in a queue whose last entry is the
    // least, the farthest of equals. Each pixel then costs a few steps, not one per word.
    const std::size_t width = row.size();
    cheapest_.resize(width + 1);
    cheapest_[width] = 0;
    choice_.resize(width);
    // Per class, the ends in range that could still be the best, nearest first, slots
    // [front, back) of the class's share of window_, filled from its top down.
    const std::size_t perClass = width / 4 + 2;
    window_.resize(4 * perClass);
    std::array<std::size_t, 4> front{};
    std::array<std::size_t, 4> back{};
    for (std::size_t group = 0; group < 4; ++group) {
        front[group] = back[group] = (group + 1) * perClass;
    }
    std::uint32_t* const cheapest = cheapest_.data();
    // How many pixels from here on alternate between this pixel and the next, unbounded.
    std::size_t alternating = 0;
    for (std::size_t start = width; start-- > 0;) {
        alternating = start + 2 < width && row[start + 2] == row[start]
                          ? alternating + 1
                          : std::min<std::size_t>(2, width - start);
        const std::size_t encoded = std::min(kLongestRun, alternating);
        std::uint32_t best = 2 + cheapest[start + encoded];
        Rle4Run chosen{static_cast<std::uint8_t>(encoded), false};
        const std::size_t remaining = width - start;
        if (remaining >= kShortestAbsoluteRun) {
            const std::size_t group = start % 4;
            std::size_t& first = front[group];
            std::size_t& last = back[group];
            if (start + 4 < width) {
                const auto end = static_cast<std::uint32_t>(start + 4);
                const std::uint32_t key = 2 * cheapest[end] + end;
                while (first < last && window_[first].key > key) {
                    ++first;
                }
                window_[--first] = {end, key};
            }
            // The ends step left by 4 pixels at a time: at most one falls out of reach.
            if (first < last && window_[last - 1].place > start + kLongestRun / 4 * 4) {
                --last;
            }
            // The run that takes every pixel it may, then the best run of whole words before
            // that; of equal totals the longer run.
            std::size_t length = std::min(kLongestRun, remaining);
            std::size_t absolute = absoluteRunBytes(length) + cheapest[start + length];
            if (first < last) {
                const std::size_t end = window_[last - 1].place;
                const std::size_t wholeWords = 2 + cheapest[end] + (end - start) / 2;
                if (wholeWords < absolute) {
                    absolute = wholeWords;
                    length = end - start;
                }
            }
            assert(length <= kLongestRun);
            if (absolute < best) {
                best = static_cast<std::uint32_t>(absolute);
                chosen = {static_cast<std::uint8_t>(length), true};
            }
        }
        cheapest[start] = best;
        choice_[start] = chosen;
    }
    return cheapest[0];
}

std::span<const Rle4Run> Rle4RowEncoder::runs(std::span<const std::uint8_t> row) {
    plan(row);
    runs_.clear();
    for (std::size_t start = 0; start < row.size(); start += choice_[start].length) {
        runs_.push_back(choice_[start]);
    }
    return runs_;
}

std::size_t Rle4RowEncoder::bytes(std::span<const std::uint8_t> row) {
    return plan(row);
}

void Rle4RowEncoder::append(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& codes,
                            std::uint32_t stagger) {
    [[maybe_unused]] const std::size_t before = codes.size();
    [[maybe_unused]] const std::size_t planned = plan(row);
    const auto encoded = [&](std::size_t start, std::size_t length) {
        const std::uint8_t second = length > 1 ? row[start + 1] : row[start];
        codes.push_back(static_cast<std::uint8_t>(length));
        codes.push_back(static_cast<std::uint8_t>(row[start] << 4 | second));
    };
    // Whether the encoded run planned at `start` carries on the pattern of the pixels before.
    const auto carriesOn = [&](std::size_t start) {
        return !choice_[start].absolute && row[start] == row[start - 2] &&
               (choice_[start].length < 2 || row[start + 1] == row[start - 1]);
    };
    for (std::size_t start = 0; start < row.size();) {
        const auto [length, absolute] = choice_[start];
        if (!absolute && length == kLongestRun && stagger > 0) {
            // One pattern over several runs: as many runs, of the same bytes, split elsewhere.
            // All but the last planned are 255 long, so the first may be shorter by what the
            // last leaves over.
            std::size_t end = start + length;
            std::size_t count = 1;
            while (end < row.size() && carriesOn(end)) {
                end += choice_[end].length;
                ++count;
            }
            if (count > 1) {
                const std::size_t slack = count * kLongestRun - (end - start);
                std::size_t piece = kLongestRun - stagger % (slack + 1);
                for (std::size_t at = start; at < end; at += piece, piece = kLongestRun) {
                    encoded(at, std::min(piece, end - at));
                }
                start = end;
                continue;
            }
        }
        if (!absolute) {
            encoded(start, length);
            start += length;
            continue;
        }
        codes.push_back(0);
        codes.push_back(length);
        for (std::size_t pixel = 0; pixel < length; pixel += 2) {
            const std::uint8_t low = pixel + 1 < length ? row[start + pixel + 1] : 0;
            codes.push_back(static_cast<std::uint8_t>(row[start + pixel] << 4 | low));
        }
        // Ties going to the encoded run leave only absolute runs of 4k or 4k + 3 pixels, which
        // need no pad; the pad stays for the format's sake.
        if ((length + 1) / 2 % 2 == 1) {
            codes.push_back(0);
        }
        start += length;
    }
    assert(codes.size() - before == planned);
}

std::vector<std::uint8_t> encodeRle4Row(std::span<const std::uint8_t> row) {
    Rle4RowEncoder encoder;
    std::vector<std::uint8_t> codes;
    encoder.append(row, codes);
    return codes;
}

std::vector<std::uint8_t> encodeRle4(int width, int height, std::span<const std::uint8_t> pixels) {
    assert(width > 0 && height > 0);
    const auto rowWidth = static_cast<std::size_t>(width);
    assert(pixels.size() == rowWidth * static_cast<std::size_t>(height));
    assert(
        std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t index) { return index < 16; }));
    Rle4RowEncoder encoder;
    std::vector<std::uint8_t> stream;
    // Enough for most pictures that fit a budget; a noisy one grows it a few times.
    stream.reserve(pixels.size() / 4);
    for (int row = height - 1; row >= 0; --row) {
        // Long patterns split at a place of their own in each row, spread by a hash of the row:
        // at the same column row after row, the splits would line up into a seam wherever the
        // picture's colours were chosen run by run.
        const std::uint32_t stagger = static_cast<std::uint32_t>(row + 1) * 2654435761U >> 16;
        encoder.append(pixels.subspan(static_cast<std::size_t>(row) * rowWidth, rowWidth), stream,
                       stagger);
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
