// SPDX-License-Identifier: MIT
#include "logo/picture_mapper.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>
#include <variant>

#include "logo/colour_space.hpp"

namespace tavro {

namespace {

// Floyd-Steinberg: `strength` of what showing `shown` for `wanted` left out goes on to the
// neighbours of pixel `x` ahead in this row and in the next, serpentine. The rows hold one
// pixel of margin at each end, so pixel x sits at x + 1.
void spreadError(const LinearRgb& wanted, const LinearRgb& shown, float strength, bool rightward,
                 std::size_t x, std::vector<LinearRgb>& current, std::vector<LinearRgb>& next) {
    const LinearRgb error{(wanted.red - shown.red) * strength,
                          (wanted.green - shown.green) * strength,
                          (wanted.blue - shown.blue) * strength};
    const auto spread = [&error](LinearRgb& target, float weight) {
        target.red += error.red * weight;
        target.green += error.green * weight;
        target.blue += error.blue * weight;
    };
    const std::size_t ahead = rightward ? x + 2 : x;
    const std::size_t behind = rightward ? x : x + 2;
    spread(current[ahead], 7.0F / 16.0F);
    spread(next[behind], 3.0F / 16.0F);
    spread(next[x + 1], 5.0F / 16.0F);
    spread(next[ahead], 1.0F / 16.0F);
}

// Floyd-Steinberg in linear light over `source`, `width` pixels a row, rows alternating
// direction, which keeps the error from drifting to one side. `choose(wanted, x, y, step, row)`
// gives the plain colour of pixel x of row y (the step-th along its direction) for the light
// `wanted`, the error carried to it added; `row` holds the row's pixels chosen so far.
// `strength` of the error that colour leaves goes on to the neighbours.
template <typename Choose>
std::vector<std::uint8_t> diffuseSerpentine(const std::vector<LinearRgb>& source, std::size_t width,
                                            const PatternPalette& plain, float strength,
                                            Choose&& choose) {
    std::vector<std::uint8_t> indices(source.size());
    // Errors for this row and the next, with a pixel of margin on either side.
    std::vector<LinearRgb> current(width + 2);
    std::vector<LinearRgb> next(width + 2);
    const int height = width == 0 ? 0 : static_cast<int>(source.size() / width);
    for (int y = 0; y < height; ++y) {
        std::swap(current, next);
        std::fill(next.begin(), next.end(), LinearRgb{});
        const bool rightward = y % 2 == 0;
        const std::size_t rowStart = static_cast<std::size_t>(y) * width;
        for (std::size_t step = 0; step < width; ++step) {
            const std::size_t x = rightward ? step : width - 1 - step;
            const LinearRgb& pixel = source[rowStart + x];
            const LinearRgb& carried = current[x + 1];
            const LinearRgb wanted = clampedLight(
                {pixel.red + carried.red, pixel.green + carried.green, pixel.blue + carried.blue});
            const std::uint8_t shown = choose(wanted, x, y, step, indices.data() + rowStart);
            indices[rowStart + x] = shown;
            spreadError(wanted, plain[shown].light, strength, rightward, x, current, next);
        }
    }
    return indices;
}

}  // namespace

PictureMapper::PictureMapper(const LinearImage& image) : image_(image) {
    clamped_.reserve(image.pixels.size());
    oklab_.reserve(image.pixels.size());
    for (const LinearRgb& pixel : image.pixels) {
        clamped_.push_back(clampedLight(pixel));
        oklab_.push_back(oklabFromLinear(clamped_.back()));
    }
}

std::vector<std::uint8_t> PictureMapper::map(const DetailStep& step) {
    assert(!step.refined);
    return std::visit([this](const auto& kind) { return mapKind(kind); }, step.kind);
}

std::vector<std::uint8_t> PictureMapper::mapKind(const Diffused& kind) {
    return kind.strength > 0 ? mapDiffused(kind.strength) : mapNearest(mixed_, mixedNearest_);
}

std::vector<std::uint8_t> PictureMapper::mapKind(const OrderedPatterns& kind) {
    return kind.mergeWeight > 0
               ? mapMerged(kind.mergeWeight, kind.carriedDown, mixed_, mixedNearest_, false)
               : mapNearest(mixed_, mixedNearest_);
}

std::vector<std::uint8_t> PictureMapper::mapKind(const PlainColours& kind) {
    return kind.mergeWeight > 0 ? mapMerged(kind.mergeWeight, 0, plain_, plainNearest_, false)
                                : mapNearest(plain_, plainNearest_);
}

std::vector<std::uint8_t> PictureMapper::mapKind(const LinearDiffusion& kind) {
    return mapLinear(kind.strength, kind.hold, kind.bySrgb);
}

std::vector<std::uint8_t> PictureMapper::mapKind(const LightRuns& kind) {
    return kind.mergeWeight > 0
               ? mapMerged(kind.mergeWeight, kind.carriedDown, mixed_, mixedNearest_, true)
               : mapNearest(mixed_, mixedNearest_);
}

std::vector<std::uint8_t> PictureMapper::mapKind(const RowPatterns& /*kind*/) {
    return mapRows();
}

const std::vector<PictureMapper::Nearest>& PictureMapper::nearestIn(PatternPalette& palette,
                                                                    NearestTable& table) {
    std::call_once(table.filled, [&] { fillNearest(palette, table.found); });
    return table.found;
}

void PictureMapper::fillNearest(PatternPalette& palette, std::vector<Nearest>& nearest) const {
    nearest.resize(clamped_.size());
    for (std::size_t pixel = 0; pixel < clamped_.size(); ++pixel) {
        float bestDistance[2] = {std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::max()};
        Nearest& best = nearest[pixel];
        for (const std::uint16_t number : palette.candidates(clamped_[pixel])) {
            const float distance = palette.cost(oklab_[pixel], number);
            if (distance < bestDistance[0]) {
                best.second = best.first;
                bestDistance[1] = bestDistance[0];
                best.first = number;
                bestDistance[0] = distance;
            } else if (distance < bestDistance[1]) {
                best.second = number;
                bestDistance[1] = distance;
            }
        }
        if (bestDistance[1] == std::numeric_limits<float>::max()) {
            best.second = best.first;
        }
    }
}

std::vector<std::uint8_t> PictureMapper::mapNearest(PatternPalette& palette,
                                                    NearestTable& nearest) {
    const std::vector<Nearest>& found = nearestIn(palette, nearest);
    std::vector<std::uint8_t> indices(found.size());
    std::size_t pixel = 0;
    for (int y = 0; y < image_.height; ++y) {
        for (int x = 0; x < image_.width; ++x, ++pixel) {
            indices[pixel] = patternPixel(palette[found[pixel].first], x, y);
        }
    }
    return indices;
}

// Floyd-Steinberg in linear light, so that a patch's pixels add up to the light of the source;
// rows alternate direction, which keeps the error from drifting to one side. Each pixel shows
// its place in the pattern of the mix nearest to what it should show, and passes on the error
// of that one colour: the pixel's neighbours pay back what the pattern alone would not.
std::vector<std::uint8_t> PictureMapper::mapDiffused(float strength) {
    return diffuseSerpentine(
        clamped_, static_cast<std::size_t>(image_.width), plain_, strength,
        [this](const LinearRgb& wanted, std::size_t x, int y, std::size_t, const std::uint8_t*) {
            return patternPixel(mixed_[mixed_.nearest(wanted)], static_cast<int>(x), y);
        });
}

namespace {

float lightDistance(const LinearRgb& one, const LinearRgb& other) {
    const float red = one.red - other.red;
    const float green = one.green - other.green;
    const float blue = one.blue - other.blue;
    return red * red + green * green + blue * blue;
}

float srgbDistance(const LinearRgb& one, const LinearRgb& other) {
    const float red = srgbFromLinear(one.red) - srgbFromLinear(other.red);
    const float green = srgbFromLinear(one.green) - srgbFromLinear(other.green);
    const float blue = srgbFromLinear(one.blue) - srgbFromLinear(other.blue);
    return red * red + green * green + blue * blue;
}

}  // namespace

// Floyd-Steinberg as mapDiffused, but over the 16 colours alone and by distance in linear RGB:
// the nearest colour in OKLab is not the one that leaves the least error of light to pay back,
// and the picture is measured by its light. `bySrgb` compares the sRGB values of the light
// instead, which is nearer the measure where the picture is bright. With `hold`, a pixel whose
// colour would end the run it is in (flat, or two colours alternating) keeps the run's colour when
// that costs at most `hold` more: the error still goes on to its neighbours, and the row takes
// fewer runs.
std::vector<std::uint8_t> PictureMapper::mapLinear(float strength, float hold, bool bySrgb) {
    // Where each colour stands in the space compared in, worked out once.
    const auto placed = [bySrgb](const LinearRgb& light) {
        return bySrgb ? LinearRgb{srgbFromLinear(light.red), srgbFromLinear(light.green),
                                  srgbFromLinear(light.blue)}
                      : light;
    };
    std::array<LinearRgb, 16> colours;
    for (std::uint8_t colour = 0; colour < 16; ++colour) {
        colours[colour] = placed(plain_[colour].light);
    }
    return diffuseSerpentine(
        clamped_, static_cast<std::size_t>(image_.width), plain_, strength,
        [&](const LinearRgb& wanted, std::size_t x, int y, std::size_t step,
            const std::uint8_t* row) {
            const LinearRgb point = placed(wanted);
            std::uint8_t best = 0;
            float bestDistance = lightDistance(point, colours[0]);
            for (std::uint8_t colour = 1; colour < 16; ++colour) {
                const float away = lightDistance(point, colours[colour]);
                if (away < bestDistance) {
                    best = colour;
                    bestDistance = away;
                }
            }
            const bool rightward = y % 2 == 0;
            if (hold > 0 && step >= 2) {
                const std::uint8_t running = row[rightward ? x - 2 : x + 2];
                if (running != best &&
                    lightDistance(point, colours[running]) <= bestDistance + hold) {
                    best = running;
                }
            }
            return best;
        });
}

// A row shows the light of its pixels' mean, the error of the row above added: a colour, or
// two alternating whose halves of light add up to it, whichever is nearest in linear RGB. The
// alternation changes phase from row to row, so that two rows of it make a checkerboard, which
// the eye blends better than columns.
std::vector<std::uint8_t> PictureMapper::mapRows() {
    const auto width = static_cast<std::size_t>(image_.width);
    std::vector<std::uint8_t> indices(clamped_.size());
    LinearRgb carried;
    for (int y = 0; y < image_.height; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * width;
        LinearRgb mean;
        for (std::size_t x = 0; x < width; ++x) {
            mean.red += clamped_[rowStart + x].red;
            mean.green += clamped_[rowStart + x].green;
            mean.blue += clamped_[rowStart + x].blue;
        }
        const auto count = static_cast<float>(width);
        const LinearRgb wanted =
            clampedLight({mean.red / count + carried.red, mean.green / count + carried.green,
                          mean.blue / count + carried.blue});
        std::uint8_t first = 0;
        std::uint8_t second = 0;
        LinearRgb shown = plain_[0].light;
        float bestDistance = srgbDistance(wanted, shown);
        for (std::uint8_t one = 0; one < 16; ++one) {
            for (std::uint8_t other = one; other < 16; ++other) {
                const LinearRgb& a = plain_[one].light;
                const LinearRgb& b = plain_[other].light;
                const LinearRgb half{(a.red + b.red) / 2, (a.green + b.green) / 2,
                                     (a.blue + b.blue) / 2};
                const float distance = srgbDistance(wanted, half);
                if (distance < bestDistance) {
                    first = one;
                    second = other;
                    shown = half;
                    bestDistance = distance;
                }
            }
        }
        for (std::size_t x = 0; x < width; ++x) {
            indices[rowStart + x] = (x + static_cast<std::size_t>(y)) % 2 == 0 ? first : second;
        }
        carried = {wanted.red - shown.red, wanted.green - shown.green, wanted.blue - shown.blue};
    }
    return indices;
}

}  // namespace tavro
