// SPDX-License-Identifier: MIT
#include "logo/lanczos_enlargement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace tavro {

namespace {

// Lanczos with three lobes.
double lanczos3(double distance) {
    distance = std::abs(distance);
    if (distance < 1e-9) {
        return 1;
    }
    if (distance >= 3) {
        return 0;
    }
    const double turn = std::numbers::pi * distance;
    return 3 * std::sin(turn) * std::sin(turn / 3) / (turn * turn);
}

// For each of `length` pixels along a side enlarged from `from`: the first source pixel it reads
// and the weights of the six from there (edges repeat their outermost pixel). Pixel centres stay
// where they were as a share of the side, (x + 0.5) / from of the way along: the library's own
// enlargement puts them half a pixel further on, and the whole image with them.
struct Taps {
    std::vector<int> first;
    std::vector<float> weights;  // six a pixel
};
Taps lanczosTaps(int from, int length) {
    Taps taps;
    const double scale = static_cast<double>(from) / length;
    for (int x = 0; x < length; ++x) {
        const double centre = (x + 0.5) * scale - 0.5;
        const int first = static_cast<int>(std::floor(centre)) - 2;
        std::array<double, 6> weights{};
        double total = 0;
        for (int tap = 0; tap < 6; ++tap) {
            weights[static_cast<std::size_t>(tap)] = lanczos3(centre - (first + tap));
            total += weights[static_cast<std::size_t>(tap)];
        }
        taps.first.push_back(first);
        for (const double weight : weights) {
            taps.weights.push_back(static_cast<float>(weight / total));
        }
    }
    return taps;
}

}  // namespace

LinearImage enlargeKeepingCentres(LinearImage image, int wantedWidth, int wantedHeight) {
    const auto along = [](const LinearImage& in, int width, int height, bool across) {
        LinearImage out(width, height);
        const Taps taps = lanczosTaps(across ? in.width : in.height, across ? width : height);
        const int last = (across ? in.width : in.height) - 1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int place = across ? x : y;
                const float* weight = &taps.weights[static_cast<std::size_t>(place) * 6];
                LinearRgb sum;
                for (int tap = 0; tap < 6; ++tap) {
                    const int from =
                        std::clamp(taps.first[static_cast<std::size_t>(place)] + tap, 0, last);
                    const LinearRgb& pixel = across ? in.at(from, y) : in.at(x, from);
                    sum.red += weight[tap] * pixel.red;
                    sum.green += weight[tap] * pixel.green;
                    sum.blue += weight[tap] * pixel.blue;
                }
                out.at(x, y) = sum;
            }
        }
        return out;
    };
    if (wantedWidth > image.width) {
        image = along(image, wantedWidth, image.height, true);
    }
    if (wantedHeight > image.height) {
        image = along(image, image.width, wantedHeight, false);
    }
    return image;
}

}  // namespace tavro
