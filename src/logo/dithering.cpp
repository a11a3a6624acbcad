// SPDX-License-Identifier: MIT
#include "logo/dithering.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "logo/colour_space.hpp"

namespace tavro {

namespace {

// The most colours one row's search considers.
constexpr std::size_t kMostRowColours = 64;

// Light outside what a screen shows is clamped: no colour can pay back an error that pushes
// past it.
LinearRgb clamped(LinearRgb colour) {
    return {std::clamp(colour.red, 0.0F, 1.0F), std::clamp(colour.green, 0.0F, 1.0F),
            std::clamp(colour.blue, 0.0F, 1.0F)};
}

// Run merging takes four states at a time, in the vector types that GCC and Clang give every
// target (plain code where it has no vector unit): a loop that also follows the least of its
// values is one the compiler will not take apart. Each lane works out what one state's plain
// code would, operation for operation, so the pictures do not depend on it.
constexpr std::size_t kLanes = 4;
using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Ints = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
// Two sets of lanes a step, so that a step's least values need not wait for the last step's.
constexpr std::size_t kSets = 2;
constexpr std::size_t kStatesAStep = kLanes * kSets;

Floats loadLanes(const float* values) {
    Floats lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

void storeLanes(float* values, Floats lanes) {
    std::memcpy(values, &lanes, sizeof lanes);
}

Floats select(Ints mask, Floats yes, Floats no) {
    return reinterpret_cast<Floats>((reinterpret_cast<Ints>(yes) & mask) |
                                    (reinterpret_cast<Ints>(no) & ~mask));
}

Ints select(Ints mask, Ints yes, Ints no) {
    return (yes & mask) | (no & ~mask);
}

// The least of values seen lane by lane, and the first place that held it: as a scan that
// keeps a value only when it is less than the least so far.
class FirstLeast {
  public:
    FirstLeast() {
        for (std::size_t set = 0; set < kSets; ++set) {
            least_[set] = Floats{} + std::numeric_limits<float>::infinity();
            place_[set] = Ints{};
        }
    }

    void take(std::size_t set, Floats values, Ints places) {
        const Ints less = values < least_[set];
        least_[set] = select(less, values, least_[set]);
        place_[set] = select(less, places, place_[set]);
    }

    // The least of the lanes, then the first place that holds it, without a branch to
    // mispredict.
    std::pair<std::size_t, float> found() const {
        float least = least_[0][0];
        for (std::size_t set = 0; set < kSets; ++set) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                least = least_[set][lane] < least ? least_[set][lane] : least;
            }
        }
        std::int32_t place = std::numeric_limits<std::int32_t>::max();
        for (std::size_t set = 0; set < kSets; ++set) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                const std::int32_t holder = least_[set][lane] == least
                                                ? place_[set][lane]
                                                : std::numeric_limits<std::int32_t>::max();
                place = holder < place ? holder : place;
            }
        }
        return {static_cast<std::size_t>(place), least};
    }

  private:
    std::array<Floats, kSets> least_;
    std::array<Ints, kSets> place_;
};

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
            const LinearRgb wanted = clamped(
                {pixel.red + carried.red, pixel.green + carried.green, pixel.blue + carried.blue});
            const std::uint8_t shown = choose(wanted, x, y, step, indices.data() + rowStart);
            indices[rowStart + x] = shown;
            spreadError(wanted, plain[shown].light, strength, rightward, x, current, next);
        }
    }
    return indices;
}

}  // namespace

std::string_view ditherName(Dither dither) {
    switch (dither) {
        case Dither::None:
            return "none";
        case Dither::Ordered:
            return "ordered";
        case Dither::Diffuse:
            return "diffuse";
    }
    return "none";
}

std::string describeStep(const DetailStep& step) {
    if (step.spent) {
        DetailStep source = step;
        source.spent = false;
        return describeStep(source) + ", spare bytes spent";
    }
    if (step.refined) {
        DetailStep source = step;
        source.refined = false;
        return describeStep(source) + ", pixels refined";
    }
    if (step.kind == StepKind::Rows) {
        return "rows";
    }
    if (step.kind == StepKind::LightRuns) {
        char weight[32];
        std::snprintf(weight, sizeof weight, "%.3g", static_cast<double>(step.mergeWeight));
        return std::string("runs in light at ") + weight + ", " +
               std::to_string(std::lround(step.strength * 100)) + "% carried down";
    }
    if (step.kind == StepKind::Linear || step.kind == StepKind::LinearBySrgb) {
        std::string text =
            std::string(step.kind == StepKind::Linear ? "linear " : "linear by sRGB ") +
            std::to_string(std::lround(step.strength * 100)) + "%";
        if (step.mergeWeight > 0) {
            char hold[32];
            std::snprintf(hold, sizeof hold, "%.3g", static_cast<double>(step.mergeWeight));
            text += std::string(", runs held at ") + hold;
        }
        return text;
    }
    std::string text(ditherName(step.dither));
    if (step.dither == Dither::Diffuse) {
        text += " " + std::to_string(std::lround(step.strength * 100)) + "%";
    }
    if (step.dither != Dither::Diffuse && step.mergeWeight > 0) {
        char weight[32];
        std::snprintf(weight, sizeof weight, "%.3g", static_cast<double>(step.mergeWeight));
        text += std::string(", runs merged at ") + weight;
        if (step.dither == Dither::Ordered && step.strength > 0) {
            text += ", " + std::to_string(std::lround(step.strength * 100)) + "% carried down";
        }
    }
    return text;
}

PictureMapper::PictureMapper(const LinearImage& image) : image_(image) {
    clamped_.reserve(image.pixels.size());
    oklab_.reserve(image.pixels.size());
    for (const LinearRgb& pixel : image.pixels) {
        clamped_.push_back(clamped(pixel));
        oklab_.push_back(oklabFromLinear(clamped_.back()));
    }
}

std::vector<std::uint8_t> PictureMapper::map(const DetailStep& step) {
    assert(!step.refined);
    if (step.kind == StepKind::Linear || step.kind == StepKind::LinearBySrgb) {
        return mapLinear(step.strength, step.mergeWeight, step.kind == StepKind::LinearBySrgb);
    }
    if (step.kind == StepKind::Rows) {
        return mapRows();
    }
    if (step.dither == Dither::None) {
        return step.mergeWeight > 0 ? mapMerged(step.mergeWeight, 0, plain_, plainNearest_, false)
                                    : mapNearest(plain_, plainNearest_);
    }
    if (step.dither == Dither::Diffuse && step.strength > 0) {
        return mapDiffused(step.strength);
    }
    if (step.dither == Dither::Ordered && step.mergeWeight > 0) {
        return mapMerged(step.mergeWeight, step.strength, mixed_, mixedNearest_,
                         step.kind == StepKind::LightRuns);
    }
    return mapNearest(mixed_, mixedNearest_);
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
            clamped({mean.red / count + carried.red, mean.green / count + carried.green,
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

// Row by row: the sequence of colours that is closest to what the row should show once every
// run after the first is charged `weight`, found by dynamic programming over the colours that
// are nearest or next nearest to the row's pixels most often. With `carry`, that share of each
// pixel's error goes to the row below, which makes up for what a row's runs could not show.
std::vector<std::uint8_t> PictureMapper::mapMerged(float weight, float carry,
                                                   PatternPalette& palette, NearestTable& nearest,
                                                   bool inLight) {
    // In light, a colour is compared by the sRGB values of its light, the mix's light for a
    // mix: near one colour that is the error of the blurred picture, which adds up light.
    const auto srgbOf = [](const LinearRgb& light) {
        return Oklab{srgbFromLinear(light.red), srgbFromLinear(light.green),
                     srgbFromLinear(light.blue)};
    };
    const float chromaWeight = inLight ? 1.0F : kChromaWeight;
    const std::vector<Nearest>& found = nearestIn(palette, nearest);
    const auto width = static_cast<std::size_t>(image_.width);
    std::vector<std::uint8_t> indices(found.size());
    std::vector<std::uint16_t> states;
    std::vector<float> lightness;
    std::vector<float> axisA;
    std::vector<float> axisB;
    std::vector<float> visibility;
    // Pixel by pixel, each state's cost of the row up to there, and the price of a new run
    // there: whether a state began a run at a pixel is read back from them, which costs less
    // than a flag kept for every state at every pixel.
    std::vector<float> costs;
    std::vector<float> restartAt(width);
    std::vector<float> noCost;
    std::vector<std::size_t> cheapestBefore(width);
    std::vector<std::uint8_t> restartFromLoose(width, 0);
    std::vector<std::uint8_t> looseEntered(width, 0);
    std::vector<std::uint16_t> looseState(width, 0);
    std::vector<std::uint32_t> uses(palette.size(), 0);
    // What each pixel of the row should show: the source, plus the error carried down from the
    // row above (with a pixel of margin on either side).
    std::vector<LinearRgb> carried(width + 2);
    std::vector<LinearRgb> nextCarried(width + 2);
    std::vector<LinearRgb> wantedLight(width);
    std::vector<Oklab> wantedColour(width);
    for (int y = 0; y < image_.height; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const LinearRgb& source = clamped_[rowStart + x];
            const LinearRgb& extra = carried[x + 1];
            wantedLight[x] = clamped(
                {source.red + extra.red, source.green + extra.green, source.blue + extra.blue});
            wantedColour[x] = inLight     ? srgbOf(wantedLight[x])
                              : carry > 0 ? oklabFromLinear(wantedLight[x])
                                          : oklab_[rowStart + x];
        }
        // The row's colours by how often they are nearest (counted twice) or next nearest, the
        // most frequent kept: a row of noise would otherwise bring in hundreds.
        states.clear();
        for (std::size_t x = 0; x < width; ++x) {
            const Nearest& pixel = found[rowStart + x];
            if (uses[pixel.first]++ == 0) {
                states.push_back(pixel.first);
            }
            ++uses[pixel.first];
            if (uses[pixel.second]++ == 0) {
                states.push_back(pixel.second);
            }
        }
        if (states.size() > kMostRowColours) {
            std::stable_sort(
                states.begin(), states.end(),
                [&](std::uint16_t one, std::uint16_t other) { return uses[one] > uses[other]; });
            states.resize(kMostRowColours);
        }
        for (std::size_t x = 0; x < width; ++x) {
            uses[found[rowStart + x].first] = 0;
            uses[found[rowStart + x].second] = 0;
        }
        std::sort(states.begin(), states.end());
        const std::size_t count = states.size();
        // The states padded to whole steps: a pad is never near and never cheap.
        const std::size_t padded = (count + kStatesAStep - 1) / kStatesAStep * kStatesAStep;
        // The states' colours channel by channel, and the loops below free of branches, so
        // that the compiler can take several states at a time.
        lightness.assign(padded, 0);
        axisA.assign(padded, 0);
        axisB.assign(padded, 0);
        visibility.assign(padded, std::numeric_limits<float>::infinity());
        for (std::size_t state = 0; state < count; ++state) {
            const PatternColour& colour = palette[states[state]];
            const Oklab coordinates = inLight ? srgbOf(colour.light) : colour.oklab;
            lightness[state] = coordinates.lightness;
            axisA[state] = coordinates.a;
            axisB[state] = coordinates.b;
            visibility[state] = inLight ? 0 : kPatternVisibilityWeight * colour.visibility;
        }
        costs.resize(width * padded);
        noCost.assign(padded, 0.0F);
        // Beside the runs, in light, one more state: loose pixels, each showing its own nearest
        // colour or mix as an absolute run would, at a quarter of a run's price (half a byte
        // against two), entered at a run's price (the escape).
        float looseCost = std::numeric_limits<float>::max();
        // The state of least cost so far, worked out as the costs are.
        std::size_t cheapest = 0;
        for (std::size_t x = 0; x < width; ++x) {
            const Oklab& wanted = wantedColour[x];
            float restart = std::numeric_limits<float>::max();
            float enterLoose = 0;
            const float stayLoose = looseCost;
            const float* cost = x > 0 ? costs.data() + (x - 1) * padded : noCost.data();
            float* nextCost = costs.data() + x * padded;
            if (x > 0) {
                cheapestBefore[x] = cheapest;
                restartFromLoose[x] = inLight && looseCost < cost[cheapest] ? 1 : 0;
                restart = std::min(cost[cheapest], looseCost) + weight;
                enterLoose = cost[cheapest] + weight;
            }
            restartAt[x] = restart;
            const Floats wantedLightness = Floats{} + wanted.lightness;
            const Floats wantedA = Floats{} + wanted.a;
            const Floats wantedB = Floats{} + wanted.b;
            const Floats restartLanes = Floats{} + restart;
            const Ints lanePlaces = {0, 1, 2, 3};
            FirstLeast cheapestAfter;
            FirstLeast nearestLoose;
            for (std::size_t step = 0; step < padded; step += kStatesAStep) {
                for (std::size_t set = 0; set < kSets; ++set) {
                    const std::size_t state = step + set * kLanes;
                    const Floats lightnessError = wantedLightness - loadLanes(&lightness[state]);
                    const Floats aError = wantedA - loadLanes(&axisA[state]);
                    const Floats bError = wantedB - loadLanes(&axisB[state]);
                    const Floats away = lightnessError * lightnessError +
                                        chromaWeight * (aError * aError + bError * bError) +
                                        loadLanes(&visibility[state]);
                    const Floats before = loadLanes(&cost[state]);
                    const Ints restarts = restartLanes < before;
                    const Floats after = select(restarts, restartLanes, before) + away;
                    storeLanes(&nextCost[state], after);
                    const Ints places = lanePlaces + static_cast<std::int32_t>(state);
                    cheapestAfter.take(set, after, places);
                    nearestLoose.take(set, away, places);
                }
            }
            // The lowest state wins ties, so that the result is stable.
            cheapest = cheapestAfter.found().first;
            if (inLight) {
                const auto [nearestState, nearestDistance] = nearestLoose.found();
                looseEntered[x] = x > 0 && enterLoose < stayLoose ? 1 : 0;
                looseState[x] = static_cast<std::uint16_t>(nearestState);
                looseCost =
                    (x == 0 ? 0 : std::min(enterLoose, stayLoose)) + nearestDistance + weight / 4;
            }
        }
        std::size_t state = cheapest;
        bool loose = inLight && looseCost < costs[(width - 1) * padded + state];
        for (std::size_t x = width; x-- > 0;) {
            const std::size_t shown = loose ? looseState[x] : state;
            indices[rowStart + x] = patternPixel(palette[states[shown]], static_cast<int>(x), y);
            if (x == 0) {
                break;
            }
            if (loose) {
                if (looseEntered[x] != 0) {
                    loose = false;
                    state = cheapestBefore[x];
                }
            } else if (restartAt[x] < costs[(x - 1) * padded + state]) {
                if (restartFromLoose[x] != 0) {
                    loose = true;
                } else {
                    state = cheapestBefore[x];
                }
            }
        }
        // The share of each pixel's error, as shown, that goes to the three pixels below it.
        std::fill(nextCarried.begin(), nextCarried.end(), LinearRgb{});
        for (std::size_t x = 0; carry > 0 && x < width; ++x) {
            const LinearRgb& shown = plain_[indices[rowStart + x]].light;
            const LinearRgb error{(wantedLight[x].red - shown.red) * carry,
                                  (wantedLight[x].green - shown.green) * carry,
                                  (wantedLight[x].blue - shown.blue) * carry};
            for (std::size_t below = 0; below < 3; ++below) {
                const float share = below == 1 ? 0.5F : 0.25F;
                nextCarried[x + below].red += error.red * share;
                nextCarried[x + below].green += error.green * share;
                nextCarried[x + below].blue += error.blue * share;
            }
        }
        std::swap(carried, nextCarried);
    }
    return indices;
}

}  // namespace tavro
