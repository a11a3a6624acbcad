// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "picture/bitmap.hpp"
#include "picture/picture_reasons.hpp"

namespace tavro {

namespace reasons = picture_reasons;

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::size_t kMostPaletteEntries = 256;

// Little-endian fields; callers have checked that the bytes are there.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
std::int32_t i32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(u32(bytes, at));
}

// The info header sizes whose first 40 bytes are laid out alike: the usual header and its
// later versions (V2, V3, V4, V5).
bool knownInfoHeader(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

std::string_view unpackUncompressed(std::span<const std::uint8_t> data, Bitmap& bitmap) {
    const std::int64_t width = bitmap.width;
    const std::int64_t height = bitmap.height;
    const std::int64_t stride = (width * bitmap.bitCount + 31) / 32 * 4;
    if (stride * height > static_cast<std::int64_t>(data.size())) {
        return reasons::kPixelDataCut;
    }
    const std::int64_t bytesPerPixel = bitmap.bitCount == 24 ? 3 : 1;
    bitmap.pixels.resize(static_cast<std::size_t>(width * height * bytesPerPixel));
    for (std::int64_t stored = 0; stored < height; ++stored) {
        const std::int64_t row = bitmap.topDown ? stored : height - 1 - stored;
        const std::uint8_t* source = data.data() + stored * stride;
        std::uint8_t* target = bitmap.pixels.data() + row * width * bytesPerPixel;
        if (bitmap.bitCount == 24) {
            for (std::int64_t x = 0; x < width; ++x) {
                // Stored blue, green, red.
                target[3 * x] = source[3 * x + 2];
                target[3 * x + 1] = source[3 * x + 1];
                target[3 * x + 2] = source[3 * x];
            }
            continue;
        }
        const int bits = bitmap.bitCount;
        const int mask = (1 << bits) - 1;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t bit = x * bits;
            const int shift = 8 - bits - static_cast<int>(bit % 8);
            const std::uint8_t index = static_cast<std::uint8_t>(source[bit / 8] >> shift & mask);
            if (index >= bitmap.palette.size()) {
                return reasons::kIndexPastPalette;
            }
            target[x] = index;
        }
    }
    return {};
}

// Writes `count` pixels of `first` and `second` in turn, eight at a time: most runs are short,
// and neither memset (a slow string instruction for them) nor a byte loop keeps up.
void fillAlternating(std::uint8_t* target, int count, std::uint8_t first, std::uint8_t second) {
    const std::uint8_t eight[8] = {first, second, first, second, first, second, first, second};
    int pixel = 0;
    for (; pixel + 8 <= count; pixel += 8) {
        std::memcpy(target + pixel, eight, 8);
    }
    for (; pixel < count; ++pixel) {
        target[pixel] = pixel % 2 == 0 ? first : second;
    }
}

// Both run-length schemes: pairs of bytes, rows bottom first. A count n > 0 is a run of n
// pixels (RLE4: the high and low nibble of the colour byte in turn); 0 0 ends the row, 0 1
// the bitmap, 0 2 dx dy moves right and up, and 0 n (n >= 3) is followed by n pixels, padded
// to an even number of bytes.
std::string_view decodeRunLengths(std::span<const std::uint8_t> data, Bitmap& bitmap,
                                  RowPadding padding) {
    const bool fourBits = bitmap.compression == Compression::Rle4;
    const std::int64_t width = bitmap.width;
    const std::int64_t height = bitmap.height;
    const std::size_t colours = bitmap.palette.size();
    // With a full colour table no index can miss it, and the per-pixel checks go.
    const bool everyIndexFits = colours >= (fourBits ? 16u : 256u);
    bitmap.pixels.assign(static_cast<std::size_t>(width * height), 0);
    // Where a row's runs and deltas must end: its width, or the end of its padding to 32 bits.
    const std::int64_t rowEnd = padding == RowPadding::Refused
                                    ? width
                                    : (width * bitmap.bitCount + 31) / 32 * 32 / bitmap.bitCount;

    std::int64_t x = 0;
    std::int64_t y = 0;  // counted from the bottom row
    std::size_t at = 0;
    // Where a run at the current position goes once it is known to fit, and how many of its
    // pixels are inside the width (the rest fall in the padding and are dropped).
    std::uint8_t* target = nullptr;
    int drawn = 0;
    auto place = [&](std::int64_t count) -> std::string_view {
        if (y >= height) {
            return reasons::kPastLastRow;
        }
        if (x + count > rowEnd) {
            return reasons::kRunPastRow;
        }
        target = bitmap.pixels.data() + (height - 1 - y) * width + std::min(x, width);
        drawn = static_cast<int>(std::clamp<std::int64_t>(width - x, 0, count));
        x += count;
        return {};
    };

    while (true) {
        if (at == data.size()) {
            // Ran out between codes: what was drawn stands, but the stream is not clean.
            bitmap.endOfBitmap = false;
            return {};
        }
        if (data.size() - at < 2) {
            return reasons::kPixelDataCut;
        }
        const std::uint8_t count = data[at];
        const std::uint8_t value = data[at + 1];
        at += 2;
        if (count > 0) {
            const std::uint8_t first = fourBits ? value >> 4 : value;
            const std::uint8_t second = fourBits ? value & 0x0F : value;
            if (!everyIndexFits && (first >= colours || (count > 1 && second >= colours))) {
                return reasons::kIndexPastPalette;
            }
            if (const std::string_view fault = place(count); !fault.empty()) {
                return fault;
            }
            fillAlternating(target, drawn, first, second);
        } else if (value == 0) {
            if (y >= height) {
                return reasons::kPastLastRow;
            }
            x = 0;
            ++y;
        } else if (value == 1) {
            bitmap.endOfBitmap = true;
            return {};
        } else if (value == 2) {
            if (data.size() - at < 2) {
                return reasons::kPixelDataCut;
            }
            const std::int64_t right = data[at];
            const std::int64_t up = data[at + 1];
            at += 2;
            if (x + right > rowEnd || y + up > height) {
                return reasons::kDeltaOutside;
            }
            x += right;
            y += up;
        } else {
            const std::size_t dataBytes = fourBits ? (value + 1u) / 2 : value;
            const std::size_t paddedBytes = dataBytes + dataBytes % 2;
            if (data.size() - at < paddedBytes) {
                return reasons::kAbsoluteRunPastData;
            }
            const std::uint8_t* source = data.data() + at;
            at += paddedBytes;
            if (const std::string_view fault = place(value); !fault.empty()) {
                return fault;
            }
            if (fourBits) {
                const int pairs = drawn / 2;
                for (int pair = 0; pair < pairs; ++pair) {
                    target[2 * pair] = source[pair] >> 4;
                    target[2 * pair + 1] = source[pair] & 0x0F;
                }
                if (drawn % 2 == 1) {
                    target[drawn - 1] = source[pairs] >> 4;
                }
            } else {
                std::memcpy(target, source, static_cast<std::size_t>(drawn));
            }
            if (!everyIndexFits) {
                for (int pixel = 0; pixel < drawn; ++pixel) {
                    if (target[pixel] >= colours) {
                        return reasons::kIndexPastPalette;
                    }
                }
            }
        }
    }
}

}  // namespace

std::string_view compressionName(Compression compression) {
    switch (compression) {
        case Compression::None:
            return "uncompressed";
        case Compression::Rle8:
            return "RLE8";
        case Compression::Rle4:
            return "RLE4";
    }
    return "unknown compression";
}

DecodedBitmap decodeBitmap(std::span<const std::uint8_t> bytes, RowPadding padding) {
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        return reasons::kNoSignature;
    }
    if (bytes.size() < kFileHeaderSize + 4) {
        return reasons::kHeadersCut;
    }
    Bitmap bitmap;
    const std::uint32_t headerSize = u32(bytes, kFileHeaderSize);
    if (headerSize != kCoreHeaderSize && !knownInfoHeader(headerSize)) {
        return reasons::kUnknownInfoHeader;
    }
    if (bytes.size() < kFileHeaderSize + headerSize) {
        return reasons::kHeadersCut;
    }
    bitmap.infoHeaderSize = headerSize;

    const bool core = headerSize == kCoreHeaderSize;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t planes = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    if (core) {
        width = u16(bytes, 18);
        height = u16(bytes, 20);
        planes = u16(bytes, 22);
        bitmap.bitCount = u16(bytes, 24);
    } else {
        width = i32(bytes, 18);
        height = i32(bytes, 22);
        planes = u16(bytes, 26);
        bitmap.bitCount = u16(bytes, 28);
        compression = u32(bytes, 30);
        coloursUsed = u32(bytes, 46);
    }

    if (planes != 1) {
        return reasons::kPlaneCount;
    }
    const int bits = bitmap.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        return reasons::kBitCount;
    }
    if (compression > static_cast<std::uint32_t>(Compression::Rle4)) {
        return reasons::kUnknownCompression;
    }
    bitmap.compression = static_cast<Compression>(compression);
    if ((bitmap.compression == Compression::Rle8 && bits != 8) ||
        (bitmap.compression == Compression::Rle4 && bits != 4)) {
        return reasons::kCompressionBits;
    }
    if (width <= 0) {
        return reasons::kNoWidth;
    }
    if (height == 0) {
        return reasons::kNoHeight;
    }
    bitmap.topDown = height < 0;
    if (bitmap.topDown && bitmap.compression != Compression::None) {
        return reasons::kTopDownCompressed;
    }
    height = height < 0 ? -height : height;
    if (width * height > kMostPixels) {
        return reasons::kTooManyPixels;
    }
    bitmap.width = static_cast<int>(width);
    bitmap.height = static_cast<int>(height);

    // The colour table follows the info header; a count of 0 means all that the bits allow.
    std::size_t entries = coloursUsed;
    if (bits <= 8 && (core || entries == 0)) {
        entries = std::size_t{1} << bits;
    }
    if (entries > kMostPaletteEntries) {
        return reasons::kPaletteTooLarge;
    }
    const std::size_t entrySize = core ? 3 : 4;
    const std::size_t paletteStart = kFileHeaderSize + headerSize;
    const std::size_t paletteEnd = paletteStart + entries * entrySize;
    const std::size_t offset = u32(bytes, 10);
    if (offset > bytes.size()) {
        return reasons::kOffsetPastEnd;
    }
    if (offset < paletteEnd) {
        return reasons::kOffsetInsideHeaders;
    }
    bitmap.palette.reserve(entries);
    for (std::size_t entry = 0; entry < entries; ++entry) {
        const std::size_t at = paletteStart + entry * entrySize;
        bitmap.palette.push_back(Rgb{bytes[at + 2], bytes[at + 1], bytes[at]});
    }

    // The image size field is left alone: writers disagree on it, and a stream marks its own
    // end.
    const std::span<const std::uint8_t> data = bytes.subspan(offset);
    std::string_view fault;
    if (bitmap.compression == Compression::None) {
        bitmap.endOfBitmap = true;
        fault = unpackUncompressed(data, bitmap);
    } else {
        fault = decodeRunLengths(data, bitmap, padding);
    }
    if (!fault.empty()) {
        return fault;
    }
    return DecodedBitmap(std::move(bitmap));
}

}  // namespace tavro
