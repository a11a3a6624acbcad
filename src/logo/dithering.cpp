#include "logo/dithering.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>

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
    if (step.dither == Dither::None) {
        return step.mergeWeight > 0 ? mapMerged(step.mergeWeight, 0, plain_, plainNearest_)
                                    : mapNearest(plain_, plainNearest_);
    }
    if (step.dither == Dither::Diffuse && step.strength > 0) {
        return mapDiffused(step.strength);
    }
    if (step.dither == Dither::Ordered && step.mergeWeight > 0) {
        return mapMerged(step.mergeWeight, step.strength, mixed_, mixedNearest_);
    }
    return mapNearest(mixed_, mixedNearest_);
}

const std::vector<PictureMapper::Nearest>& PictureMapper::nearestIn(PatternPalette& palette,
                                                                    std::vector<Nearest>& nearest) {
    if (!nearest.empty() || clamped_.empty()) {
        return nearest;
    }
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
    return nearest;
}

std::vector<std::uint8_t> PictureMapper::mapNearest(PatternPalette& palette,
                                                    std::vector<Nearest>& nearest) {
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
    const auto width = static_cast<std::size_t>(image_.width);
    std::vector<std::uint8_t> indices(clamped_.size());
    // Errors for this row and the next, with a pixel of margin on either side.
    std::vector<LinearRgb> current(width + 2);
    std::vector<LinearRgb> next(width + 2);
    for (int y = 0; y < image_.height; ++y) {
        std::swap(current, next);
        std::fill(next.begin(), next.end(), LinearRgb{});
        const bool rightward = y % 2 == 0;
        const std::size_t rowStart = static_cast<std::size_t>(y) * width;
        for (std::size_t step = 0; step < width; ++step) {
            const std::size_t x = rightward ? step : width - 1 - step;
            const LinearRgb& source = clamped_[rowStart + x];
            const LinearRgb& carried = current[x + 1];
            const LinearRgb wanted =
                clamped({source.red + carried.red, source.green + carried.green,
                         source.blue + carried.blue});
            const PatternColour& chosen = mixed_[mixed_.nearest(wanted)];
            indices[rowStart + x] = patternPixel(chosen, static_cast<int>(x), y);
            const LinearRgb& shownLight = plain_[indices[rowStart + x]].light;
            const LinearRgb error{(wanted.red - shownLight.red) * strength,
                                  (wanted.green - shownLight.green) * strength,
                                  (wanted.blue - shownLight.blue) * strength};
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
    }
    return indices;
}

// Row by row: the sequence of colours that is closest to what the row should show once every
// run after the first is charged `weight`, found by dynamic programming over the colours that
// are nearest or next nearest to the row's pixels most often. With `carry`, that share of each
// pixel's error goes to the row below, which makes up for what a row's runs could not show.
std::vector<std::uint8_t> PictureMapper::mapMerged(float weight, float carry,
                                                   PatternPalette& palette,
                                                   std::vector<Nearest>& nearest) {
    const std::vector<Nearest>& found = nearestIn(palette, nearest);
    const auto width = static_cast<std::size_t>(image_.width);
    std::vector<std::uint8_t> indices(found.size());
    std::vector<std::uint16_t> states;
    std::vector<float> lightness;
    std::vector<float> axisA;
    std::vector<float> axisB;
    std::vector<float> visibility;
    std::vector<float> cost;
    std::vector<float> nextCost;
    std::vector<std::uint8_t> restarted;  // pixel by pixel: the state began a run here
    std::vector<std::size_t> cheapestBefore(width);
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
            wantedColour[x] = carry > 0 ? oklabFromLinear(wantedLight[x]) : oklab_[rowStart + x];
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
        // The states' colours channel by channel, and the loops below free of branches, so
        // that the compiler can take several states at a time.
        lightness.resize(count);
        axisA.resize(count);
        axisB.resize(count);
        visibility.resize(count);
        for (std::size_t state = 0; state < count; ++state) {
            const PatternColour& colour = palette[states[state]];
            lightness[state] = colour.oklab.lightness;
            axisA[state] = colour.oklab.a;
            axisB[state] = colour.oklab.b;
            visibility[state] = kPatternVisibilityWeight * colour.visibility;
        }
        cost.resize(count);
        nextCost.resize(count);
        restarted.resize(width * count);
        for (std::size_t x = 0; x < width; ++x) {
            const Oklab& wanted = wantedColour[x];
            float restart = std::numeric_limits<float>::max();
            if (x > 0) {
                // The lowest state wins ties, so that the result is stable.
                const std::size_t cheapest = static_cast<std::size_t>(
                    std::min_element(cost.begin(), cost.end()) - cost.begin());
                cheapestBefore[x] = cheapest;
                restart = cost[cheapest] + weight;
            } else {
                std::fill(cost.begin(), cost.end(), 0.0F);
            }
            std::uint8_t* fresh = restarted.data() + x * count;
            for (std::size_t state = 0; state < count; ++state) {
                const float lightnessError = wanted.lightness - lightness[state];
                const float aError = wanted.a - axisA[state];
                const float bError = wanted.b - axisB[state];
                const float distance = lightnessError * lightnessError +
                                       kChromaWeight * (aError * aError + bError * bError) +
                                       visibility[state];
                const bool restarts = restart < cost[state];
                fresh[state] = restarts ? 1 : 0;
                nextCost[state] = (restarts ? restart : cost[state]) + distance;
            }
            std::swap(cost, nextCost);
        }
        std::size_t state =
            static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
        for (std::size_t x = width; x-- > 0;) {
            indices[rowStart + x] = patternPixel(palette[states[state]], static_cast<int>(x), y);
            if (x > 0 && restarted[x * count + state] != 0) {
                state = cheapestBefore[x];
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
