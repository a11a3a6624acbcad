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

// A step of decoding, or why the bytes are no bitmap: one of the texts in picture_reasons.hpp.
using Decoding = Expected<Success, std::string_view>;

Decoding unpackUncompressed(std::span<const std::uint8_t> data, Bitmap& bitmap) {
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
    return Success{};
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
class RunLengthDecoder {
  public:
    RunLengthDecoder(std::span<const std::uint8_t> data, Bitmap& bitmap, RowPadding padding)
        : data_(data),
          bitmap_(bitmap),
          fourBits_(bitmap.compression == Compression::Rle4),
          width_(bitmap.width),
          height_(bitmap.height),
          colours_(bitmap.palette.size()),
          // With a full colour table no index can miss it, and the per-pixel checks go.
          everyIndexFits_(colours_ >= (fourBits_ ? 16u : 256u)),
          // Where a row's runs and deltas must end: its width, or the end of its padding to 32
          // bits.
          rowEnd_(padding == RowPadding::Refused
                      ? width_
                      : (width_ * bitmap.bitCount + 31) / 32 * 32 / bitmap.bitCount) {}

    Decoding decode() {
        bitmap_.pixels.assign(static_cast<std::size_t>(width_ * height_), 0);
        while (true) {
            if (at_ == data_.size()) {
                // Ran out between codes: what was drawn stands, but the stream is not clean.
                bitmap_.endOfBitmap = false;
                return Success{};
            }
            if (data_.size() - at_ < 2) {
                return reasons::kPixelDataCut;
            }
            const std::uint8_t count = data_[at_];
            const std::uint8_t value = data_[at_ + 1];
            at_ += 2;
            if (count == 0 && value == 1) {
                bitmap_.endOfBitmap = true;
                return Success{};
            }
            const Decoding step = count > 0    ? encodedRun(count, value)
                                  : value == 0 ? endOfRow()
                                  : value == 2 ? delta()
                                               : absoluteRun(value);
            if (!step) {
                return step;
            }
        }
    }

  private:
    // Makes room for a run of `count` at the current position: where it goes once it is known to
    // fit, and how many of its pixels are inside the width (the rest fall in the padding and are
    // dropped).
    Decoding place(std::int64_t count) {
        if (y_ >= height_) {
            return reasons::kPastLastRow;
        }
        if (x_ + count > rowEnd_) {
            return reasons::kRunPastRow;
        }
        target_ = bitmap_.pixels.data() + (height_ - 1 - y_) * width_ + std::min(x_, width_);
        drawn_ = static_cast<int>(std::clamp<std::int64_t>(width_ - x_, 0, count));
        x_ += count;
        return Success{};
    }

    Decoding encodedRun(std::uint8_t count, std::uint8_t value) {
        const std::uint8_t first = fourBits_ ? value >> 4 : value;
        const std::uint8_t second = fourBits_ ? value & 0x0F : value;
        if (!everyIndexFits_ && (first >= colours_ || (count > 1 && second >= colours_))) {
            return reasons::kIndexPastPalette;
        }
        if (const Decoding placed = place(count); !placed) {
            return placed;
        }
        fillAlternating(target_, drawn_, first, second);
        return Success{};
    }

    Decoding endOfRow() {
        if (y_ >= height_) {
            return reasons::kPastLastRow;
        }
        x_ = 0;
        ++y_;
        return Success{};
    }

    Decoding delta() {
        if (data_.size() - at_ < 2) {
            return reasons::kPixelDataCut;
        }
        const std::int64_t right = data_[at_];
        const std::int64_t up = data_[at_ + 1];
        at_ += 2;
        if (x_ + right > rowEnd_ || y_ + up > height_) {
            return reasons::kDeltaOutside;
        }
        x_ += right;
        y_ += up;
        return Success{};
    }

    Decoding absoluteRun(std::uint8_t count) {
        const std::size_t dataBytes = fourBits_ ? (count + 1u) / 2 : count;
        const std::size_t paddedBytes = dataBytes + dataBytes % 2;
        if (data_.size() - at_ < paddedBytes) {
            return reasons::kAbsoluteRunPastData;
        }
        const std::uint8_t* source = data_.data() + at_;
        at_ += paddedBytes;
        if (const Decoding placed = place(count); !placed) {
            return placed;
        }
        if (fourBits_) {
            const int pairs = drawn_ / 2;
            for (int pair = 0; pair < pairs; ++pair) {
                target_[2 * pair] = source[pair] >> 4;
                target_[2 * pair + 1] = source[pair] & 0x0F;
            }
            if (drawn_ % 2 == 1) {
                target_[drawn_ - 1] = source[pairs] >> 4;
            }
        } else {
            std::memcpy(target_, source, static_cast<std::size_t>(drawn_));
        }
        if (!everyIndexFits_) {
            for (int pixel = 0; pixel < drawn_; ++pixel) {
                if (target_[pixel] >= colours_) {
                    return reasons::kIndexPastPalette;
                }
            }
        }
        return Success{};
    }

    const std::span<const std::uint8_t> data_;
    Bitmap& bitmap_;
    const bool fourBits_;
    const std::int64_t width_;
    const std::int64_t height_;
    const std::size_t colours_;
    const bool everyIndexFits_;
    const std::int64_t rowEnd_;
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;  // counted from the bottom row
    std::size_t at_ = 0;
    std::uint8_t* target_ = nullptr;
    int drawn_ = 0;
};

// The fields of either header as stored, before they are checked.
struct HeaderFields {
    std::uint32_t headerSize = 0;
    bool core = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t planes = 0;
    int bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
};

Expected<HeaderFields, std::string_view> readHeaderFields(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        return reasons::kNoSignature;
    }
    if (bytes.size() < kFileHeaderSize + 4) {
        return reasons::kHeadersCut;
    }
    HeaderFields fields;
    fields.headerSize = u32(bytes, kFileHeaderSize);
    if (fields.headerSize != kCoreHeaderSize && !knownInfoHeader(fields.headerSize)) {
        return reasons::kUnknownInfoHeader;
    }
    if (bytes.size() < kFileHeaderSize + fields.headerSize) {
        return reasons::kHeadersCut;
    }
    fields.core = fields.headerSize == kCoreHeaderSize;
    if (fields.core) {
        fields.width = u16(bytes, 18);
        fields.height = u16(bytes, 20);
        fields.planes = u16(bytes, 22);
        fields.bitCount = u16(bytes, 24);
    } else {
        fields.width = i32(bytes, 18);
        fields.height = i32(bytes, 22);
        fields.planes = u16(bytes, 26);
        fields.bitCount = u16(bytes, 28);
        fields.compression = u32(bytes, 30);
        fields.coloursUsed = u32(bytes, 46);
    }
    return fields;
}

// Checks the header's fields and gives the bitmap its shape.
Decoding takeShape(const HeaderFields& fields, Bitmap& bitmap) {
    bitmap.infoHeaderSize = fields.headerSize;
    bitmap.bitCount = fields.bitCount;
    if (fields.planes != 1) {
        return reasons::kPlaneCount;
    }
    const int bits = bitmap.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        return reasons::kBitCount;
    }
    if (fields.compression > static_cast<std::uint32_t>(Compression::Rle4)) {
        return reasons::kUnknownCompression;
    }
    bitmap.compression = static_cast<Compression>(fields.compression);
    if ((bitmap.compression == Compression::Rle8 && bits != 8) ||
        (bitmap.compression == Compression::Rle4 && bits != 4)) {
        return reasons::kCompressionBits;
    }
    if (fields.width <= 0) {
        return reasons::kNoWidth;
    }
    if (fields.height == 0) {
        return reasons::kNoHeight;
    }
    bitmap.topDown = fields.height < 0;
    if (bitmap.topDown && bitmap.compression != Compression::None) {
        return reasons::kTopDownCompressed;
    }
    const std::int64_t height = fields.height < 0 ? -fields.height : fields.height;
    if (fields.width * height > kMostPixels) {
        return reasons::kTooManyPixels;
    }
    bitmap.width = static_cast<int>(fields.width);
    bitmap.height = static_cast<int>(height);
    return Success{};
}

// Reads the colour table, which follows the info header, and gives where the pixels start.
Expected<std::size_t, std::string_view> readColourTable(std::span<const std::uint8_t> bytes,
                                                        const HeaderFields& fields,
                                                        Bitmap& bitmap) {
    // A count of 0 means all that the bits allow.
    std::size_t entries = fields.coloursUsed;
    if (bitmap.bitCount <= 8 && (fields.core || entries == 0)) {
        entries = std::size_t{1} << bitmap.bitCount;
    }
    if (entries > kMostPaletteEntries) {
        return reasons::kPaletteTooLarge;
    }
    const std::size_t entrySize = fields.core ? 3 : 4;
    const std::size_t paletteStart = kFileHeaderSize + fields.headerSize;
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
    return offset;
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
    const Expected<HeaderFields, std::string_view> fields = readHeaderFields(bytes);
    if (!fields) {
        return fields.failure();
    }
    Bitmap bitmap;
    if (const Decoding shaped = takeShape(*fields, bitmap); !shaped) {
        return shaped.failure();
    }
    const Expected<std::size_t, std::string_view> offset = readColourTable(bytes, *fields, bitmap);
    if (!offset) {
        return offset.failure();
    }

    // The image size field is left alone: writers disagree on it, and a stream marks its own
    // end.
    const std::span<const std::uint8_t> data = bytes.subspan(*offset);
    Decoding pixels = Success{};
    if (bitmap.compression == Compression::None) {
        bitmap.endOfBitmap = true;
        pixels = unpackUncompressed(data, bitmap);
    } else {
        pixels = RunLengthDecoder(data, bitmap, padding).decode();
    }
    if (!pixels) {
        return pixels.failure();
    }
    return DecodedBitmap(std::move(bitmap));
}

}  // namespace tavro
