// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "logo/fitted_image.hpp"
#include "logo/pixel_refinement.hpp"

namespace tavro {

// As refineAbsolutePixels, and the bytes that the picture of `content` leaves below `budget`
// (the whole file's) are spent where they lower the error most: each pass prices a byte so
// that the stretches of encoded runs worth setting free, each pixel's gain taken on its own,
// cost about what is spare; those pixels then take any colour. The first pass also merges each
// absolute run into one encoded run where the bytes saved are worth more at that price (taken
// as if a tenth of the budget at least were spare) than the error added, so that the
// passes after spend them where they buy more. Every row is encoded again once
// a pass, and when the picture has gone over the budget, the rows whose changes took least off
// the error for the bytes they added go back as they were, so the result always fits. A
// picture over the budget to begin with comes back unchanged.
std::vector<std::uint8_t> spendSpareBytes(const FittedImage& image,
                                          std::span<const std::uint8_t> content, int passes,
                                          const RefinementTarget& target, std::uintmax_t budget);

}  // namespace tavro
