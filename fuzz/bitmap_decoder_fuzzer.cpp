// SPDX-License-Identifier: MIT
// Hands arbitrary bytes to the bitmap decoder, both ways it reads rows, and the start-up check.
// A decoded bitmap must be whole and consistent; a 4-bit one goes through the RLE4 encoder (its
// first rows, when it is large) and must decode back to the same pixels.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "picture/bitmap.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"

namespace {

// Looking at every pixel costs time in proportion to them, and a delta or an early end makes a
// short input a picture of millions; only pictures up to twice the start-up size are gone
// through pixel by pixel and encoded again.
constexpr std::int64_t kMostPixelsLookedAt = 2 * 640 * 480;
// The optimal encoder spends tens of microseconds on a row of 640 pixels, so a whole start-up
// picture would hold a run to a few a second: a band of the first rows, full width, stands for
// the picture. (A whole 640 x 480 picture re-encoded is checked by the encoder's tests.)
constexpr std::int64_t kMostPixelsEncoded = 8 * 640;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const tavro::DecodedBitmap decoded = tavro::decodeBitmap(bytes);
    const tavro::Expected<tavro::Success, std::string> shown =
        tavro::checkStartupPicture(decoded, size, 65'279);
    // Read as an image, runs may go into a row's padding: never outside memory, and a stream
    // that keeps to the width decodes the same.
    const tavro::DecodedBitmap padded = tavro::decodeBitmap(bytes, tavro::RowPadding::Dropped);
    if (padded) {
        FUZZ_CHECK(padded->pixels.size() ==
                   std::size_t(std::int64_t{padded->width} * padded->height *
                               (padded->bitCount == 24 ? 3 : 1)));
    }
    if (decoded) {
        FUZZ_CHECK(padded.ok() && padded->pixels == decoded->pixels &&
                   padded->endOfBitmap == decoded->endOfBitmap);
    }
    if (!decoded) {
        FUZZ_CHECK(!decoded.failure().empty());
        FUZZ_CHECK(!shown && shown.failure() == decoded.failure());
        return 0;
    }
    const tavro::Bitmap& bitmap = *decoded;
    const std::int64_t pixels = std::int64_t{bitmap.width} * bitmap.height;
    FUZZ_CHECK(bitmap.width > 0 && bitmap.height > 0 && pixels <= tavro::kMostPixels);
    FUZZ_CHECK(bitmap.bitCount == 1 || bitmap.bitCount == 4 || bitmap.bitCount == 8 ||
               bitmap.bitCount == 24);
    FUZZ_CHECK(bitmap.palette.size() <= 256);
    const std::int64_t bytesPerPixel = bitmap.bitCount == 24 ? 3 : 1;
    FUZZ_CHECK(static_cast<std::int64_t>(bitmap.pixels.size()) == pixels * bytesPerPixel);
    if (bitmap.bitCount != 24 && pixels <= kMostPixelsLookedAt) {
        for (const std::uint8_t index : bitmap.pixels) {
            FUZZ_CHECK(index < bitmap.palette.size());
        }
    }
    if (shown) {
        FUZZ_CHECK(bitmap.width == 640 && bitmap.height == 480 && bitmap.bitCount == 4 &&
                   bitmap.compression == tavro::Compression::Rle4 && bitmap.endOfBitmap &&
                   bitmap.palette.size() <= 16 && bitmap.infoHeaderSize == 40);
    }

    if (bitmap.bitCount == 4 && bitmap.width <= kMostPixelsEncoded) {
        const int rows = static_cast<int>(
            std::min<std::int64_t>(bitmap.height, kMostPixelsEncoded / bitmap.width));
        const std::span<const std::uint8_t> band(bitmap.pixels.data(),
                                                 static_cast<std::size_t>(rows) * bitmap.width);
        const std::vector<std::uint8_t> file = tavro::encodeRle4Bitmap(bitmap.width, rows, band);
        const tavro::DecodedBitmap again = tavro::decodeBitmap(file);
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(
            std::equal(again->pixels.begin(), again->pixels.end(), band.begin(), band.end()));
        FUZZ_CHECK(again->compression == tavro::Compression::Rle4 && again->endOfBitmap);
    }
    return 0;
}
