// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "logo/detail_step.hpp"
#include "logo/linear_image.hpp"
#include "logo/pattern_palette.hpp"

namespace tavro {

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
    std::vector<std::uint8_t> mapKind(const Diffused& kind);
    std::vector<std::uint8_t> mapKind(const OrderedPatterns& kind);
    std::vector<std::uint8_t> mapKind(const PlainColours& kind);
    std::vector<std::uint8_t> mapKind(const LinearDiffusion& kind);
    std::vector<std::uint8_t> mapKind(const LightRuns& kind);
    std::vector<std::uint8_t> mapKind(const RowPatterns& kind);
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
