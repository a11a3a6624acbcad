// SPDX-License-Identifier: MIT
#include "logo/pattern_palette.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "logo/colour_space.hpp"

namespace tavro {

namespace {

// Where the pattern shows the second colour: at the pixels whose threshold is below the share.
// Each step of a share adds one pixel as far as can be from those already taken, and every row
// alternates with a period of two.
constexpr std::array<std::array<std::uint8_t, 2>, 4> kThresholds = {{
    {0, 4},
    {6, 2},
    {1, 5},
    {7, 3},
}};

// Cells per channel, by sRGB value: 8 values of 255 wide.
constexpr int kGridSteps = 32;
// For the cell's middle and each of its corners, the colours nearest to it: together they hold
// the nearest colour of points inside the cell (a test compares them with a full search).
constexpr std::size_t kNearestPerPoint = 4;
// The colours nearest to a cell's middle among which its corners' nearest are sought.
constexpr std::size_t kShortlist = 48;

// The linear light where each step of the grid begins, so that finding a cell takes no power
// function.
const std::array<float, kGridSteps>& gridStarts() {
    static const std::array<float, kGridSteps> starts = [] {
        std::array<float, kGridSteps> table{};
        for (int step = 0; step < kGridSteps; ++step) {
            table[static_cast<std::size_t>(step)] =
                linearFromSrgb(static_cast<float>(step) / kGridSteps);
        }
        return table;
    }();
    return starts;
}

int gridStep(float linear) {
    const std::array<float, kGridSteps>& starts = gridStarts();
    return static_cast<int>(std::upper_bound(starts.begin() + 1, starts.end(), linear) -
                            starts.begin()) -
           1;
}

}  // namespace

std::uint8_t patternPixel(const PatternColour& colour, int x, int y) {
    return kThresholds[static_cast<std::size_t>(y % 4)][static_cast<std::size_t>(x % 2)] <
                   colour.share
               ? colour.second
               : colour.first;
}

PatternPalette::PatternPalette(bool mixes, const Palette16& palette) {
    const PaletteMatcher matcher(palette);
    for (std::uint8_t index = 0; index < 16; ++index) {
        colours_.push_back({index, index, 0, matcher.linear(index), matcher.oklab(index), 0});
    }
    if (mixes) {
        for (std::uint8_t first = 0; first < 16; ++first) {
            for (std::uint8_t second = first + 1; second < 16; ++second) {
                const LinearRgb& one = matcher.linear(first);
                const LinearRgb& other = matcher.linear(second);
                for (std::uint8_t share = 1; share < kPatternShares; ++share) {
                    const float part = static_cast<float>(share) / kPatternShares;
                    const LinearRgb light{one.red + (other.red - one.red) * part,
                                          one.green + (other.green - one.green) * part,
                                          one.blue + (other.blue - one.blue) * part};
                    const float variance =
                        part * (1 - part) *
                        squaredDistance(matcher.oklab(first), matcher.oklab(second));
                    colours_.push_back(
                        {first, second, share, light, oklabFromLinear(light), variance});
                }
            }
        }
    }
    cells_.resize(static_cast<std::size_t>(kGridSteps * kGridSteps * kGridSteps));
    filled_ = std::make_unique<std::once_flag[]>(cells_.size());
}

std::uint16_t PatternPalette::nearest(LinearRgb colour) {
    const Oklab wanted = oklabFromLinear(colour);
    std::uint16_t best = 0;
    float bestDistance = std::numeric_limits<float>::max();
    for (const std::uint16_t number : candidates(colour)) {
        const float distance = cost(wanted, number);
        // The numbers come in order, so of equal distances the first, the lowest, stays.
        if (distance < bestDistance) {
            best = number;
            bestDistance = distance;
        }
    }
    return best;
}

std::span<const std::uint16_t> PatternPalette::candidates(LinearRgb colour) {
    const int red = gridStep(colour.red);
    const int green = gridStep(colour.green);
    const int blue = gridStep(colour.blue);
    const auto number = static_cast<std::size_t>((red * kGridSteps + green) * kGridSteps + blue);
    std::call_once(filled_[number], [&] { fillCell(red, green, blue, cells_[number]); });
    return cells_[number];
}

void PatternPalette::fillCell(int red, int green, int blue,
                              std::vector<std::uint16_t>& cell) const {
    const auto corner = [](int step, int offset) {
        return linearFromSrgb(static_cast<float>(step + offset) / kGridSteps);
    };
    const auto middle = [](int step) {
        return linearFromSrgb((static_cast<float>(step) + 0.5F) / kGridSteps);
    };
    // The colours nearest to the middle, by a full search; the corners' nearest are sought
    // among those only, which a cell is too small to miss.
    const Oklab centre = oklabFromLinear({middle(red), middle(green), middle(blue)});
    std::vector<std::pair<float, std::uint16_t>> ranked(colours_.size());
    for (std::size_t number = 0; number < colours_.size(); ++number) {
        ranked[number] = {cost(centre, number), static_cast<std::uint16_t>(number)};
    }
    const std::size_t shortlist = std::min(kShortlist, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shortlist),
                      ranked.end());
    ranked.resize(shortlist);
    const std::size_t kept = std::min(kNearestPerPoint, shortlist);
    for (std::size_t rank = 0; rank < kept; ++rank) {
        cell.push_back(ranked[rank].second);
    }
    std::vector<std::pair<float, std::uint16_t>> corners(shortlist);
    for (int point = 0; point < 8; ++point) {
        const Oklab target = oklabFromLinear(
            {corner(red, point & 1), corner(green, point >> 1 & 1), corner(blue, point >> 2 & 1)});
        for (std::size_t rank = 0; rank < shortlist; ++rank) {
            corners[rank] = {cost(target, ranked[rank].second), ranked[rank].second};
        }
        std::partial_sort(corners.begin(), corners.begin() + static_cast<std::ptrdiff_t>(kept),
                          corners.end());
        for (std::size_t rank = 0; rank < kept; ++rank) {
            cell.push_back(corners[rank].second);
        }
    }
    std::sort(cell.begin(), cell.end());
    cell.erase(std::unique(cell.begin(), cell.end()), cell.end());
}

}  // namespace tavro
