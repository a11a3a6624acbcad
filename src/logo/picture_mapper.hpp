// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logo/linear_image.hpp"
#include "logo/pattern_palette.hpp"

namespace tavro {

enum class Dither { None, Ordered, Diffuse };

// "none", "ordered" or "diffuse", as the command line names them.
std::string_view ditherName(Dither dither);

// How a step lays out its colours.
enum class StepKind {
    // Each pixel its nearest colour among the 16, or the 16 and their pattern mixes, measured
    // in OKLab (see DetailStep's dither).
    Mixes,
    // Floyd-Steinberg in linear light over the 16 colours alone, each pixel given the one
    // nearest in linear RGB: the error that the picture is measured by is one of light.
    Linear,
    // As Linear, each pixel given the colour nearest by the sRGB values of its light.
    LinearBySrgb,
    // Ordered patterns with runs merged and errors carried down (dither Ordered, strength and
    // mergeWeight as there), the runs chosen by the error of their light: each colour and mix
    // compared by the sRGB values of the light it shows.
    LightRuns,
    // Each row one colour or a 1:1 alternation of two, chosen down the rows with the error of
    // each row carried to the next: one encoded run per row and stretch of the image.
    Rows,
};

// How much detail a picture keeps. Ordered shows every pixel as its nearest colour among the 16
// and their pattern mixes; diffuse does the same while it passes each pixel's error on to its
// neighbours; none uses the 16 colours alone.
struct DetailStep {
    Dither dither = Dither::Diffuse;
    // The share of each pixel's error that diffusion passes on, 0 to 1; with ordered and runs
    // merged, the share of each row's error carried to the row below.
    float strength = 1;
    // With none and ordered: a new run along a row is started only where it brings the row
    // closer to the source, in squared OKLab distance summed over its pixels, by more than
    // this. 0 keeps every pixel's own nearest colour. With Linear: how much more squared error
    // in linear RGB a pixel may take to go on with the run it is in (its colour the same as two
    // pixels back), which saves the bytes of a new run; with LinearBySrgb in squared sRGB.
    float mergeWeight = 0;
    StepKind kind = StepKind::Mixes;
    // Not a mapping of its own: the picture of the step, then its pixels changed where that
    // lowers the blurred error without a byte more (see refineAbsolutePixels).
    bool refined = false;
    // Refined, and then the bytes the picture left below the budget spent on more pixels
    // refined (see spendSpareBytes).
    bool spent = false;

    friend bool operator==(const DetailStep&, const DetailStep&) = default;
};

// "diffuse 75%", "ordered", "none, runs merged at 0.004", "ordered, runs merged at 0.004,
// 60% carried down", "linear 100%, runs held at 0.01", "rows", "rows, pixels refined".
std::string describeStep(const DetailStep& step);

// Maps one image to palette indices step after step. What every step needs of a pixel (its
// OKLab colour and nearest colours) is worked out once. Several threads may map at once.
class PictureMapper {
  public:
    explicit PictureMapper(const LinearImage& image);

    // Palette indices for every pixel of the image, rows top first.
    std::vector<std::uint8_t> map(const DetailStep& step);

  private:
    struct Nearest {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
    };
    // Each pixel's nearest colours, found once, by whichever thread asks first.
    struct NearestTable {
        std::vector<Nearest> found;
        std::once_flag filled;
    };
    const std::vector<Nearest>& nearestIn(PatternPalette& palette, NearestTable& nearest);
    void fillNearest(PatternPalette& palette, std::vector<Nearest>& nearest) const;
    std::vector<std::uint8_t> mapNearest(PatternPalette& palette, NearestTable& nearest);
    std::vector<std::uint8_t> mapDiffused(float strength);
    std::vector<std::uint8_t> mapLinear(float strength, float hold, bool bySrgb);
    std::vector<std::uint8_t> mapRows();
    // The rows of mapMerged, found one after another (run_merging.cpp).
    class MergedRows;
    std::vector<std::uint8_t> mapMerged(float weight, float carry, PatternPalette& palette,
                                        NearestTable& nearest, bool inLight);

    const LinearImage& image_;
    std::vector<LinearRgb> clamped_;
    std::vector<Oklab> oklab_;
    PatternPalette plain_{false};
    PatternPalette mixed_{true};
    NearestTable plainNearest_;
    NearestTable mixedNearest_;
};

}  // namespace tavro
