// SPDX-License-Identifier: MIT
// Runs merged: where a row costs fewer bytes as fewer, longer runs, at some price in error.
#include "logo/run_merging.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "logo/colour_space.hpp"
#include "logo/picture_mapper.hpp"

namespace tavro {

namespace {

// The most colours one row's search considers.
constexpr std::size_t kMostRowColours = 64;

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

}  // namespace

// Row by row: the sequence of colours that is closest to what the row should show once every
// run after the first is charged `weight`, found by dynamic programming over the colours that
// are nearest or next nearest to the row's pixels most often. With `carry`, that share of each
// pixel's error goes to the row below, which makes up for what a row's runs could not show.
class PictureMapper::MergedRows {
  public:
    MergedRows(const PictureMapper& mapper, float weight, float carry,
               const PatternPalette& palette, const std::vector<Nearest>& found, bool inLight)
        : mapper_(mapper),
          weight_(weight),
          carry_(carry),
          palette_(palette),
          found_(found),
          inLight_(inLight),
          chromaWeight_(inLight ? 1.0F : kChromaWeight),
          width_(static_cast<std::size_t>(mapper.image_.width)),
          restartAt_(width_),
          cheapestBefore_(width_),
          restartFromLoose_(width_, 0),
          looseEntered_(width_, 0),
          looseState_(width_, 0),
          uses_(palette.size(), 0),
          carried_(width_ + 2),
          nextCarried_(width_ + 2),
          wantedLight_(width_),
          wantedColour_(width_) {}

    std::vector<std::uint8_t> map() {
        std::vector<std::uint8_t> indices(found_.size());
        for (int y = 0; y < mapper_.image_.height; ++y) {
            const std::size_t rowStart = static_cast<std::size_t>(y) * width_;
            wantRow(rowStart);
            chooseStates(rowStart);
            layOutStates();
            findCosts();
            traceBack(indices, rowStart, y);
            carryDown(indices, rowStart);
        }
        return indices;
    }

  private:
    // In light, a colour is compared by the sRGB values of its light, the mix's light for a
    // mix: near one colour that is the error of the blurred picture, which adds up light.
    static Oklab srgbOf(const LinearRgb& light) {
        return Oklab{srgbFromLinear(light.red), srgbFromLinear(light.green),
                     srgbFromLinear(light.blue)};
    }

    // What each pixel of the row should show: the source, plus the error carried down from the
    // row above.
    void wantRow(std::size_t rowStart) {
        for (std::size_t x = 0; x < width_; ++x) {
            const LinearRgb& source = mapper_.clamped_[rowStart + x];
            const LinearRgb& extra = carried_[x + 1];
            wantedLight_[x] = clampedLight(
                {source.red + extra.red, source.green + extra.green, source.blue + extra.blue});
            wantedColour_[x] = inLight_     ? srgbOf(wantedLight_[x])
                               : carry_ > 0 ? oklabFromLinear(wantedLight_[x])
                                            : mapper_.oklab_[rowStart + x];
        }
    }

    // The row's colours by how often they are nearest (counted twice) or next nearest, the
    // most frequent kept: a row of noise would otherwise bring in hundreds.
    void chooseStates(std::size_t rowStart) {
        states_.clear();
        for (std::size_t x = 0; x < width_; ++x) {
            const Nearest& pixel = found_[rowStart + x];
            if (uses_[pixel.first]++ == 0) {
                states_.push_back(pixel.first);
            }
            ++uses_[pixel.first];
            if (uses_[pixel.second]++ == 0) {
                states_.push_back(pixel.second);
            }
        }
        if (states_.size() > kMostRowColours) {
            std::stable_sort(
                states_.begin(), states_.end(),
                [&](std::uint16_t one, std::uint16_t other) { return uses_[one] > uses_[other]; });
            states_.resize(kMostRowColours);
        }
        for (std::size_t x = 0; x < width_; ++x) {
            uses_[found_[rowStart + x].first] = 0;
            uses_[found_[rowStart + x].second] = 0;
        }
        std::sort(states_.begin(), states_.end());
    }

    // The states' colours channel by channel, padded to whole steps (a pad is never near and
    // never cheap), so that the loops of findCosts are free of branches and the compiler can
    // take several states at a time.
    void layOutStates() {
        const std::size_t count = states_.size();
        padded_ = (count + kStatesAStep - 1) / kStatesAStep * kStatesAStep;
        lightness_.assign(padded_, 0);
        axisA_.assign(padded_, 0);
        axisB_.assign(padded_, 0);
        visibility_.assign(padded_, std::numeric_limits<float>::infinity());
        for (std::size_t state = 0; state < count; ++state) {
            const PatternColour& colour = palette_[states_[state]];
            const Oklab coordinates = inLight_ ? srgbOf(colour.light) : colour.oklab;
            lightness_[state] = coordinates.lightness;
            axisA_[state] = coordinates.a;
            axisB_[state] = coordinates.b;
            visibility_[state] = inLight_ ? 0 : kPatternVisibilityWeight * colour.visibility;
        }
        costs_.resize(width_ * padded_);
        noCost_.assign(padded_, 0.0F);
    }

    // Pixel by pixel, each state's cost of the row up to there, and the price of a new run
    // there: whether a state began a run at a pixel is read back from them, which costs less
    // than a flag kept for every state at every pixel. Beside the runs, in light, one more
    // state: loose pixels, each showing its own nearest colour or mix as an absolute run would,
    // at a quarter of a run's price (half a byte against two), entered at a run's price (the
    // escape).
    void findCosts() {
        looseCost_ = std::numeric_limits<float>::max();
        // The state of least cost so far, worked out as the costs are.
        cheapest_ = 0;
        for (std::size_t x = 0; x < width_; ++x) {
            const Oklab& wanted = wantedColour_[x];
            float restart = std::numeric_limits<float>::max();
            float enterLoose = 0;
            const float stayLoose = looseCost_;
            const float* cost = x > 0 ? costs_.data() + (x - 1) * padded_ : noCost_.data();
            float* nextCost = costs_.data() + x * padded_;
            if (x > 0) {
                cheapestBefore_[x] = cheapest_;
                restartFromLoose_[x] = inLight_ && looseCost_ < cost[cheapest_] ? 1 : 0;
                restart = std::min(cost[cheapest_], looseCost_) + weight_;
                enterLoose = cost[cheapest_] + weight_;
            }
            restartAt_[x] = restart;
            const Floats wantedLightness = Floats{} + wanted.lightness;
            const Floats wantedA = Floats{} + wanted.a;
            const Floats wantedB = Floats{} + wanted.b;
            const Floats restartLanes = Floats{} + restart;
            const Ints lanePlaces = {0, 1, 2, 3};
            FirstLeast cheapestAfter;
            FirstLeast nearestLoose;
            for (std::size_t step = 0; step < padded_; step += kStatesAStep) {
                for (std::size_t set = 0; set < kSets; ++set) {
                    const std::size_t state = step + set * kLanes;
                    const Floats lightnessError = wantedLightness - loadLanes(&lightness_[state]);
                    const Floats aError = wantedA - loadLanes(&axisA_[state]);
                    const Floats bError = wantedB - loadLanes(&axisB_[state]);
                    const Floats away = lightnessError * lightnessError +
                                        chromaWeight_ * (aError * aError + bError * bError) +
                                        loadLanes(&visibility_[state]);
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
            cheapest_ = cheapestAfter.found().first;
            if (inLight_) {
                const auto [nearestState, nearestDistance] = nearestLoose.found();
                looseEntered_[x] = x > 0 && enterLoose < stayLoose ? 1 : 0;
                looseState_[x] = static_cast<std::uint16_t>(nearestState);
                looseCost_ =
                    (x == 0 ? 0 : std::min(enterLoose, stayLoose)) + nearestDistance + weight_ / 4;
            }
        }
    }

    // The row's pixels, read back from its last pixel's cheapest state.
    void traceBack(std::vector<std::uint8_t>& indices, std::size_t rowStart, int y) const {
        std::size_t state = cheapest_;
        bool loose = inLight_ && looseCost_ < costs_[(width_ - 1) * padded_ + state];
        for (std::size_t x = width_; x-- > 0;) {
            const std::size_t shown = loose ? looseState_[x] : state;
            indices[rowStart + x] = patternPixel(palette_[states_[shown]], static_cast<int>(x), y);
            if (x == 0) {
                break;
            }
            if (loose) {
                if (looseEntered_[x] != 0) {
                    loose = false;
                    state = cheapestBefore_[x];
                }
            } else if (restartAt_[x] < costs_[(x - 1) * padded_ + state]) {
                if (restartFromLoose_[x] != 0) {
                    loose = true;
                } else {
                    state = cheapestBefore_[x];
                }
            }
        }
    }

    // The share of each pixel's error, as shown, that goes to the three pixels below it.
    void carryDown(const std::vector<std::uint8_t>& indices, std::size_t rowStart) {
        std::fill(nextCarried_.begin(), nextCarried_.end(), LinearRgb{});
        for (std::size_t x = 0; carry_ > 0 && x < width_; ++x) {
            const LinearRgb& shown = mapper_.plain_[indices[rowStart + x]].light;
            const LinearRgb error{(wantedLight_[x].red - shown.red) * carry_,
                                  (wantedLight_[x].green - shown.green) * carry_,
                                  (wantedLight_[x].blue - shown.blue) * carry_};
            for (std::size_t below = 0; below < 3; ++below) {
                const float share = below == 1 ? 0.5F : 0.25F;
                nextCarried_[x + below].red += error.red * share;
                nextCarried_[x + below].green += error.green * share;
                nextCarried_[x + below].blue += error.blue * share;
            }
        }
        std::swap(carried_, nextCarried_);
    }

    const PictureMapper& mapper_;
    float weight_;
    float carry_;
    const PatternPalette& palette_;
    const std::vector<Nearest>& found_;
    bool inLight_;
    float chromaWeight_;
    std::size_t width_;
    std::vector<std::uint16_t> states_;
    std::size_t padded_ = 0;
    std::vector<float> lightness_;
    std::vector<float> axisA_;
    std::vector<float> axisB_;
    std::vector<float> visibility_;
    std::vector<float> costs_;
    std::vector<float> restartAt_;
    std::vector<float> noCost_;
    std::vector<std::size_t> cheapestBefore_;
    std::vector<std::uint8_t> restartFromLoose_;
    std::vector<std::uint8_t> looseEntered_;
    std::vector<std::uint16_t> looseState_;
    std::vector<std::uint32_t> uses_;
    float looseCost_ = 0;
    std::size_t cheapest_ = 0;
    std::vector<LinearRgb> carried_;
    std::vector<LinearRgb> nextCarried_;
    std::vector<LinearRgb> wantedLight_;
    std::vector<Oklab> wantedColour_;
};

std::vector<std::uint8_t> PictureMapper::mapMerged(float weight, float carry,
                                                   PatternPalette& palette, NearestTable& nearest,
                                                   bool inLight) {
    return MergedRows(*this, weight, carry, palette, nearestIn(palette, nearest), inLight).map();
}

// Gives each absolute run of row `y` that lies inside the content the colours of one
// encoded run where the bytes that saves are worth more at `price` than the error it adds:
// the run beside it carried on, or the colours the run holds most often in each phase.
// Returns the error added; true in `merged` when anything changed.
float mergeAbsoluteRuns(BlurredError& error, int y, const RowRuns& runs, float price,
                        bool& merged) {
    float added = 0;
    const int left = error.left();
    const int width = error.width();
    for (int x = 0; x < width;) {
        if (!runs.absolute[static_cast<std::size_t>(left + x)]) {
            ++x;
            continue;
        }
        int end = x;
        while (end < width && runs.absolute[static_cast<std::size_t>(left + end)]) {
            ++end;
        }
        const int first = x;
        x = end;
        // A run that goes on into the bars is left as it is.
        if ((first == 0 && left > 0 && runs.absolute[static_cast<std::size_t>(left - 1)]) ||
            (end == width && static_cast<std::size_t>(left + end) < runs.absolute.size() &&
             runs.absolute[static_cast<std::size_t>(left + end)]) ||
            end - first > 255) {
            continue;
        }
        const std::size_t rowStart = error.at(0, y);
        const auto colourAt = [&](int column) { return error.indices()[rowStart + column]; };
        std::array<int, 16> even{};
        std::array<int, 16> odd{};
        for (int column = first; column < end; ++column) {
            ++((column - first) % 2 == 0 ? even : odd)[colourAt(column)];
        }
        const auto most = [](const std::array<int, 16>& counts) {
            return static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) -
                                             counts.begin());
        };
        struct Choice {
            std::uint8_t atEven = 0;  // the colour of the run's first, third, ... pixels
            std::uint8_t atOdd = 0;
            float saved = 0;
        };
        const auto own = static_cast<float>(ownBytes(static_cast<std::size_t>(end - first)));
        std::array<Choice, 3> choices{};
        std::size_t count = 0;
        choices[count++] = {most(even), most(odd), own - 2};
        // The encoded run before goes on over the stretch, and so does the one after.
        if (first >= 2 && !runs.absolute[static_cast<std::size_t>(left + first - 1)]) {
            choices[count++] = {colourAt(first - 2), colourAt(first - 1), own};
        }
        if (end + 2 <= width && !runs.absolute[static_cast<std::size_t>(left + end)]) {
            const bool endsEven = (end - 1 - first) % 2 == 0;
            choices[count++] = {endsEven ? colourAt(end + 1) : colourAt(end),
                                endsEven ? colourAt(end) : colourAt(end + 1), own};
        }
        float bestCost = 0;
        std::size_t best = count;
        for (std::size_t choice = 0; choice < count; ++choice) {
            const Choice& one = choices[choice];
            const float change = error.stretchChange(y, first, end, [&](int column) {
                return (column - first) % 2 == 0 ? one.atEven : one.atOdd;
            });
            const float cost = change - price * one.saved;
            if (cost < bestCost) {
                bestCost = cost;
                best = choice;
            }
        }
        if (best == count) {
            continue;
        }
        const Choice& chosen = choices[best];
        added += bestCost + price * chosen.saved;
        for (int column = first; column < end; ++column) {
            const std::uint8_t colour = (column - first) % 2 == 0 ? chosen.atEven : chosen.atOdd;
            if (colourAt(column) != colour) {
                error.recolour(column, y, colour);
            }
        }
        merged = true;
    }
    return added;
}

}  // namespace tavro
