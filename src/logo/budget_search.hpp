// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "logo/detail_step.hpp"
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

// Keeps the picture that ranks highest (PictureRank: the plain picture where the 16 colours alone
// already show every part of the image near its tone, else the highest blurred PSNR) among
// several searches, each for the most detail that fits in `budget` bytes, in this order:
// - the least detail of `start` and the row patterns: when neither fits, nothing else is tried;
// - with diffusion, linear-light diffusion with its runs held ever longer (in linear RGB, then
//   by sRGB values), and ordered patterns whose runs are chosen by their light, each halved
//   between its least and most detail;
// - the steps of detailSteps for `start` and for each dither below it (so the picture is never
//   worse than a simpler start would make), each walked from the most detail until one fits,
//   then halved between it and the step before.
// The searches run side by side (step_pictures.hpp makes each step's picture once, whichever
// search asks), but the steps are recorded, and the picture kept, as one search after the
// other would: of pictures alike, the one recorded last. With diffusion the picture kept is
// then refined without a byte more, and so are the step over the budget next to it and the
// best of two other families (refineAbsolutePixels), and the best of all gets the bytes left
// below the budget spent on it (spendSpareBytes, which also merges runs where that pays);
// each is kept only when it ranks higher, and none is made when the plain picture is kept.
// Where the parts live: the kinds of step in detail_step.hpp; their mapping to colours in
// picture_mapper.hpp, with the runs merged along rows in run_merging.cpp; each step's picture
// made once, encoded (picture/rle4_encoder.hpp) and measured (blurred_psnr.hpp) in
// step_pictures.hpp; the refinement in pixel_refinement.hpp over the error of blurred_error.hpp,
// the pictures it starts from in refinement_starts.hpp; the spending in spare_bytes.hpp, which
// merges refined runs by run_merging.hpp and keeps the light of dark blocks by dark_light.hpp; the
// threads in worker_threads.hpp. The image is taken whole, so that its light can go once the steps
// have what they need of it.
BudgetOutcome fitToBudget(FittedImage image, Dither start, std::uintmax_t budget,
                          const StepObserver& observer = {});

}  // namespace tavro
