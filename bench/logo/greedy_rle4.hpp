// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tavro::bench {

// The usual way to write RLE4, for comparison with the shortest one: from left to right, an
// encoded run wherever at least 3 pixels alternate between two colours (as many as there are,
// up to 255), otherwise an absolute run that goes on until a run of at least 8 starts (3 to 255
// pixels; fewer than 3 go out as encoded runs of 1). Every row in full and an end of line, rows
// bottom first, then the end of bitmap: the same framing as encodeRle4.
std::vector<std::uint8_t> encodeRle4Greedily(int width, int height,
                                             std::span<const std::uint8_t> pixels);

}  // namespace tavro::bench
