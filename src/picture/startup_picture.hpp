// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/dos_names.hpp"
#include "core/expected.hpp"
#include "picture/bitmap.hpp"

namespace tavro {

// What the VGA logo code shows: 640 x 480 in 16 colours, RLE4.
inline constexpr int kStartupPictureWidth = 640;
inline constexpr int kStartupPictureHeight = 480;

// The bytes left for the picture beside WIN.CNF and VGALOGO.LGO of these sizes (0 when they
// alone fill the start file).
std::uintmax_t startupPictureBudget(std::uintmax_t configSize, std::uintmax_t logoCodeSize);

// Success when a picture file of `fileSize` bytes is one that the VGA logo code shows within
// `budget` bytes; otherwise why not. The first failure found, in plain words: the reason it did
// not decode, then its header, size, bits, compression, colour table, stream end and bytes.
Expected<Success, std::string> checkStartupPicture(const DecodedBitmap& decoded,
                                                   std::uintmax_t fileSize, std::uintmax_t budget);

}  // namespace tavro
