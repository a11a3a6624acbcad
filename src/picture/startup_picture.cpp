// SPDX-License-Identifier: MIT
#include "picture/startup_picture.hpp"

#include <string>

#include "picture/picture_reasons.hpp"

namespace tavro {

namespace reasons = picture_reasons;

// Works out how many bytes the start file leaves for a picture, and checks a decoded picture
// against such a budget. The two functions share no state; the budget is passed in. Comparing
// before subtracting keeps the unsigned result from wrapping to a huge number when the other two
// files already fill the limit.
std::uintmax_t startupPictureBudget(std::uintmax_t configSize, std::uintmax_t logoCodeSize) {
    const std::uintmax_t taken = configSize + logoCodeSize;
    return taken >= dos_names::kLargestStartFile ? 0 : dos_names::kLargestStartFile - taken;
}

Expected<Success, std::string> checkStartupPicture(const DecodedBitmap& decoded,
                                                   std::uintmax_t fileSize, std::uintmax_t budget) {
    // Must come first: the checks below read the bitmap, which exists only after a successful
    // decode.
    if (!decoded) {
        return std::string(decoded.failure());
    }
    const Bitmap& bitmap = *decoded;
    if (bitmap.infoHeaderSize != 40) {
        return reasons::infoHeaderNot40(bitmap.infoHeaderSize);
    }
    if (bitmap.width != kStartupPictureWidth || bitmap.height != kStartupPictureHeight) {
        return reasons::not640x480(bitmap.width, bitmap.height);
    }
    if (bitmap.bitCount != 4) {
        return reasons::not4Bits(bitmap.bitCount);
    }
    if (bitmap.compression != Compression::Rle4) {
        return reasons::notRle4(bitmap.compression);
    }
    if (bitmap.palette.size() > 16) {
        return reasons::paletteOver16(bitmap.palette.size());
    }
    if (!bitmap.endOfBitmap) {
        return std::string(reasons::kNoEndOfBitmap);
    }
    // A file of exactly `budget` bytes still passes.
    if (fileSize > budget) {
        return reasons::tooLarge(fileSize, budget);
    }
    return Success{};
}

}  // namespace tavro
