// Hands arbitrary bytes to the bitmap decoder and the start-up check. A decoded bitmap must be
// whole and consistent; a 4-bit one goes through the RLE4 encoder and must decode back to the
// same pixels.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const tavro::DecodedBitmap decoded = tavro::decodeBitmap(bytes);
    const std::optional<std::string> reason = tavro::checkStartupPicture(decoded, size, 65'279);
    if (!decoded) {
        FUZZ_CHECK(!decoded.reason().empty());
        FUZZ_CHECK(reason.has_value() && *reason == decoded.reason());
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
    if (!reason) {
        FUZZ_CHECK(bitmap.width == 640 && bitmap.height == 480 && bitmap.bitCount == 4 &&
                   bitmap.compression == tavro::Compression::Rle4 && bitmap.endOfBitmap &&
                   bitmap.palette.size() <= 16 && bitmap.infoHeaderSize == 40);
    }

    if (bitmap.bitCount == 4 && pixels <= kMostPixelsLookedAt) {
        const std::vector<std::uint8_t> file =
            tavro::encodeRle4Bitmap(bitmap.width, bitmap.height, bitmap.pixels);
        const tavro::DecodedBitmap again = tavro::decodeBitmap(file);
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(again->pixels == bitmap.pixels);
        FUZZ_CHECK(again->compression == tavro::Compression::Rle4 && again->endOfBitmap);
        // A 640 x 480 picture of any 4-bit content is a start-up picture once re-encoded, at
        // least when it fits.
        if (bitmap.width == 640 && bitmap.height == 480 && file.size() <= 65'279) {
            FUZZ_CHECK(!tavro::checkStartupPicture(again, file.size(), 65'279).has_value());
        }
    }
    return 0;
}
