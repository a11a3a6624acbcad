// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "logo/dithering.hpp"
#include "logo/fitted_image.hpp"

namespace tavro {

// The steps from most to least detail that a picture goes down until it fits: diffusion at
// full and then weaker strength, ordered patterns, ordered patterns with ever more runs merged
// (and, after diffusion, part of each row's error carried to the next), then the 16 colours
// alone and with ever more runs merged. `start` is the first step's dither; no step dithers
// more than it.
std::vector<DetailStep> detailSteps(Dither start);

struct TriedStep {
    DetailStep step;
    std::uintmax_t bytes = 0;
    // Measured only for a picture that fits.
    std::optional<double> blurredPsnr;
};

// The picture kept: the file and what it shows.
struct KeptPicture {
    DetailStep step;
    std::vector<std::uint8_t> pixels;  // 640 x 480 palette indices, rows top first
    std::vector<std::uint8_t> file;    // the whole bitmap file
    double blurredPsnr = 0;
};

struct BudgetOutcome {
    // Every step tried, in order, with the size of its file.
    std::vector<TriedStep> tried;
    // The best of those that fit by blurred PSNR; none when nothing fits.
    std::optional<KeptPicture> kept;
};

// Told of each step as soon as its size is known.
using StepObserver = std::function<void(const TriedStep&)>;

// Keeps the picture of highest blurred PSNR among several searches, each for the most detail
// that fits in `budget` bytes: the steps of detailSteps for `start` and for each dither below
// it (so the picture is never worse than a simpler start would make), and, from diffusion, a
// picture of row patterns and linear-light diffusion with its runs held ever longer. Each
// search walks its steps from the most detail until one fits, then halves the gap to the step
// before. When not even the least detail of `start` nor the row patterns fit, nothing else is
// tried. A step that two searches share is tried once.
// The image is taken whole, so that its light can go once the steps have what they need of it.
BudgetOutcome fitToBudget(FittedImage image, Dither start, std::uintmax_t budget,
                          const StepObserver& observer = {});

}  // namespace tavro
