// SPDX-License-Identifier: MIT
#pragma once

#include "logo/blurred_error.hpp"
#include "logo/pixel_refinement.hpp"

namespace tavro {

// Runs merged, in two places. While an image is mapped to colours, the ordered and light-runs
// steps choose each row's sequence of runs by dynamic programming, a new run charged a weight
// (PictureMapper::mapMerged, defined beside this). While the spare bytes are spent:
// gives each absolute run of row `y` that lies inside the content the colours of one
// encoded run where the bytes that saves are worth more at `price` than the error it adds:
// the run beside it carried on, or the colours the run holds most often in each phase.
// Returns the error added; true in `merged` when anything changed.
float mergeAbsoluteRuns(BlurredError& error, int y, const RowRuns& runs, float price, bool& merged);

}  // namespace tavro
