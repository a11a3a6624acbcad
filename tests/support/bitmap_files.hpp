// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/bitmap.hpp"

// Bitmap files written field by field, independently of the library's own writer.
namespace tavro::testing {

using Bytes = std::vector<std::uint8_t>;

inline void putU16(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void putU32(Bytes& bytes, std::uint32_t value) {
    putU16(bytes, value & 0xFFFF);
    putU16(bytes, value >> 16);
}

inline void patchU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes[at++] = static_cast<std::uint8_t>(value >> shift);
    }
}

// A file with the 40-byte info header; `height` negative for top row first. The colour table
// has the entries of `palette` and says so in its count.
inline Bytes bitmapFile(int width, int height, int bits, std::uint32_t compression,
                        const std::vector<Rgb>& palette, const Bytes& data) {
    const std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(palette.size());
    Bytes bytes = {'B', 'M'};
    putU32(bytes, offset + static_cast<std::uint32_t>(data.size()));
    putU32(bytes, 0);
    putU32(bytes, offset);
    putU32(bytes, 40);
    putU32(bytes, static_cast<std::uint32_t>(width));
    putU32(bytes, static_cast<std::uint32_t>(height));
    putU16(bytes, 1);
    putU16(bytes, static_cast<std::uint32_t>(bits));
    putU32(bytes, compression);
    putU32(bytes, static_cast<std::uint32_t>(data.size()));
    putU32(bytes, 0);
    putU32(bytes, 0);
    putU32(bytes, static_cast<std::uint32_t>(palette.size()));
    putU32(bytes, 0);
    for (const Rgb& colour : palette) {
        bytes.insert(bytes.end(), {colour.blue, colour.green, colour.red, 0});
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// A file with the 12-byte core header, whose colour table has three bytes per entry and always
// as many entries as the bits allow.
inline Bytes coreBitmapFile(int width, int height, int bits, const std::vector<Rgb>& palette,
                            const Bytes& data) {
    const std::uint32_t offset = 14 + 12 + 3 * static_cast<std::uint32_t>(palette.size());
    Bytes bytes = {'B', 'M'};
    putU32(bytes, offset + static_cast<std::uint32_t>(data.size()));
    putU32(bytes, 0);
    putU32(bytes, offset);
    putU32(bytes, 12);
    putU16(bytes, static_cast<std::uint32_t>(width));
    putU16(bytes, static_cast<std::uint32_t>(height));
    putU16(bytes, 1);
    putU16(bytes, static_cast<std::uint32_t>(bits));
    for (const Rgb& colour : palette) {
        bytes.insert(bytes.end(), {colour.blue, colour.green, colour.red});
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// `count` colours that all differ, so that a wrong index shows as a wrong colour.
inline std::vector<Rgb> distinctPalette(int count) {
    std::vector<Rgb> palette;
    for (int index = 0; index < count; ++index) {
        palette.push_back(Rgb{static_cast<std::uint8_t>(index),
                              static_cast<std::uint8_t>(255 - index),
                              static_cast<std::uint8_t>(index * 7)});
    }
    return palette;
}

// Palette indices written as one hex digit each, top row first: "0123" is four pixels.
inline std::string indexDigits(const Bitmap& bitmap) {
    std::string digits;
    for (const std::uint8_t index : bitmap.pixels) {
        digits += "0123456789ABCDEF"[index & 0x0F];
        if (index > 0x0F) {
            digits += '?';
        }
    }
    return digits;
}

}  // namespace tavro::testing
