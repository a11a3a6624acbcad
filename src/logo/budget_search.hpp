#pragma once

#include <cstdint>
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

// Tries the last step, the least detail; when that fits, walks the steps from the first until a
// file of at most `budget` bytes comes out, then searches between that step and the one before
// it for the most detail that still fits.
BudgetOutcome fitToBudget(const FittedImage& image, Dither start, std::uintmax_t budget);

}  // namespace tavro
