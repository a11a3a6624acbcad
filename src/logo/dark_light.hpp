// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "logo/blurred_error.hpp"

namespace tavro {

// The light of a dark photograph's shadows: the blurred error alone would leave blocks of faint
// light black. Gives the dark blocks their light back (see kLightBlock), within `budget`: when the
// rows changed would take the picture over it, every change goes back.
void keepDarkLight(BlurredError& error, const FittedImage& image, const RefinementTarget& target,
                   std::vector<RowRuns>& runsOfRow, std::vector<std::size_t>& bytesOfRow,
                   std::uintmax_t& total, std::uintmax_t budget);

}  // namespace tavro
