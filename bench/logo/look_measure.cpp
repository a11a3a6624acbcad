// SPDX-License-Identifier: MIT
// The figures of how a picture looks that a blurred measure alone cannot give, for
// scripts/bench --look: for each PICTURE (a 640 x 480 bitmap in the 16 colours, RLE4 or not)
// of SOURCE (the image it was made from, fitted as tavro-logo fits it), one line of
// name=value pairs:
//   psnr        the blurred PSNR against the fitted source, over the content;
//   seam_rows   the most rows in which a run of two different colours that reached 255
//               pixels ends at one column, and seam_column that column (RLE4 pictures only);
//   seam_breaks how many of all such runs are not carried on by the pixels after them, in
//               phase and colours;
//   dark_least  the least share of its light that a 32 x 32 block which the source lights
//               (mean linear light at least 0.001) keeps, and dark_short how many keep less
//               than half;
//   streaks     how much more the error of light changes from row to row than from column to
//               column, each once averaged over kStreakSpan pixels along its own line: about 1
//               for an even grain, above it where rows carry patterns of their own;
//   specks      per thousand pixels where the source is near-white paper (each channel at
//               least 200 in sRGB, within 24 of each other), those that the picture shows in a
//               colour other than white, light grey and yellow, which warms it (paper counts
//               those pixels).
//   tavro_look_measure SOURCE PICTURE...

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "logo/blurred_psnr.hpp"
#include "logo/colour_mapping.hpp"
#include "logo/colour_space.hpp"
#include "logo/image_loading.hpp"
#include "picture/bitmap.hpp"
#include "picture/startup_picture.hpp"
#include "picture/vga_palette.hpp"

namespace tavro::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = kStartupPictureWidth;
constexpr int kHeight = kStartupPictureHeight;
constexpr int kLongestRun = 255;
constexpr int kBlock = 32;
constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kYellow = 14;
constexpr std::uint8_t kWhite = 15;
constexpr float kLitBlock = 0.001F;
// Along a line, the error of light is averaged over this many pixels: a streak is at least as
// long, a grain's dot much shorter.
constexpr int kStreakSpan = 15;
constexpr int kPaperLeast = 200;
constexpr int kPaperTint = 24;

Bytes readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture's pixels as VGA palette numbers, rows top first; empty when it is not a 640 x 480
// picture in those colours.
Bytes paletteNumbers(const Bitmap& bitmap) {
    Bytes numbers;
    if (bitmap.width != kWidth || bitmap.height != kHeight) {
        return numbers;
    }
    const std::size_t count = static_cast<std::size_t>(kWidth) * kHeight;
    for (std::size_t at = 0; at < count; ++at) {
        const Rgb colour =
            bitmap.bitCount == 24
                ? Rgb{bitmap.pixels[at * 3], bitmap.pixels[at * 3 + 1], bitmap.pixels[at * 3 + 2]}
                : bitmap.palette[bitmap.pixels[at]];
        const auto index = std::find(kVgaPalette.begin(), kVgaPalette.end(), colour);
        if (index == kVgaPalette.end()) {
            return {};
        }
        numbers.push_back(static_cast<std::uint8_t>(index - kVgaPalette.begin()));
    }
    return numbers;
}

struct Seams {
    int rows = 0;
    int column = 0;
    int breaks = 0;
};

// Walks an RLE4 stream (rows bottom first) for its encoded runs of 255 pixels of two colours.
Seams seamsOf(const Bytes& file, const Bytes& numbers) {
    Seams seams;
    if (file.size() < 54 || file[30] != 2) {
        return seams;
    }
    const std::size_t offset =
        file[10] | (file[11] << 8) | (file[12] << 16) | (static_cast<std::size_t>(file[13]) << 24);
    std::array<int, kWidth + 1> ends{};
    int x = 0;
    int row = kHeight - 1;
    for (std::size_t at = offset; at + 1 < file.size() && row >= 0;) {
        const int count = file[at];
        const int code = file[at + 1];
        at += 2;
        if (count > 0) {
            const int end = x + count;
            if (count == kLongestRun && (code >> 4) != (code & 15) && end + 1 < kWidth) {
                ++ends[static_cast<std::size_t>(end)];
                const auto pixel = [&](int column) {
                    return numbers[static_cast<std::size_t>(row) * kWidth +
                                   static_cast<std::size_t>(column)];
                };
                if (pixel(end) != pixel(end - 2) || pixel(end + 1) != pixel(end - 1)) {
                    ++seams.breaks;
                }
            }
            x = end;
        } else if (code == 0) {
            x = 0;
            --row;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            x += file[at];
            row -= file[at + 1];
            at += 2;
        } else {
            x += code;
            at += static_cast<std::size_t>((code + 1) / 2 + 1) / 2 * 2;
        }
    }
    for (int column = 1; column <= kWidth; ++column) {
        if (ends[static_cast<std::size_t>(column)] > seams.rows) {
            seams.rows = ends[static_cast<std::size_t>(column)];
            seams.column = column;
        }
    }
    return seams;
}

float lightOf(const LinearRgb& colour) {
    const auto clamp = [](float value) { return std::clamp(value, 0.0F, 1.0F); };
    return (clamp(colour.red) + clamp(colour.green) + clamp(colour.blue)) / 3;
}

// The error of light (picture less source), averaged over kStreakSpan pixels along each row,
// against the same along each column: the root of the ratio of the mean squared change from
// one row to the next to that from one column to the next.
double streaksOf(const std::vector<float>& error, int width, int height) {
    const auto at = [width](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    };
    const int half = kStreakSpan / 2;
    std::vector<double> along(error.size());
    std::vector<double> down(error.size());
    for (int y = 0; y < height; ++y) {
        for (int x = half; x + half < width; ++x) {
            for (int offset = -half; offset <= half; ++offset) {
                along[at(x, y)] += error[at(x + offset, y)];
            }
        }
    }
    for (int x = 0; x < width; ++x) {
        for (int y = half; y + half < height; ++y) {
            for (int offset = -half; offset <= half; ++offset) {
                down[at(x, y)] += error[at(x, y + offset)];
            }
        }
    }
    double rows = 0;
    double columns = 0;
    for (int y = half; y + half + 1 < height; ++y) {
        for (int x = half; x + half + 1 < width; ++x) {
            const double acrossRows = along[at(x, y + 1)] - along[at(x, y)];
            const double acrossColumns = down[at(x + 1, y)] - down[at(x, y)];
            rows += acrossRows * acrossRows;
            columns += acrossColumns * acrossColumns;
        }
    }
    return columns > 0 ? std::sqrt(rows / columns) : 1;
}

bool isPaper(const Rgb& colour) {
    const int least = std::min({colour.red, colour.green, colour.blue});
    const int most = std::max({colour.red, colour.green, colour.blue});
    return least >= kPaperLeast && most - least <= kPaperTint;
}

int measure(const char* sourceFile, const std::vector<const char*>& pictures) {
    LoadedImage loaded = loadFittedImage(readFile(sourceFile), Placement::Fit, 0);
    if (!loaded) {
        std::fprintf(stderr, "tavro_look_measure: cannot read %s\n", sourceFile);
        return 1;
    }
    const FittedImage& image = *loaded;
    const BlurredReference reference(image.content);
    const PaletteMatcher matcher;
    // The source's light in whole-picture blocks; the bars are the background, black.
    std::vector<double> sourceLight(static_cast<std::size_t>(kWidth / kBlock * kHeight / kBlock));
    const auto block = [](int x, int y) {
        return static_cast<std::size_t>(y / kBlock * (kWidth / kBlock) + x / kBlock);
    };
    for (int y = 0; y < image.content.height; ++y) {
        for (int x = 0; x < image.content.width; ++x) {
            sourceLight[block(image.left + x, image.top + y)] += lightOf(image.content.at(x, y));
        }
    }
    for (const char* pictureFile : pictures) {
        const Bytes file = readFile(pictureFile);
        const DecodedBitmap decoded = decodeBitmap(file);
        const Bytes numbers = decoded ? paletteNumbers(*decoded) : Bytes();
        if (numbers.empty()) {
            std::fprintf(stderr,
                         "tavro_look_measure: %s is not a 640 x 480 picture in the 16 colours\n",
                         pictureFile);
            return 1;
        }
        Bytes content;
        for (int y = 0; y < image.content.height; ++y) {
            const auto from = numbers.begin() + (image.top + y) * kWidth + image.left;
            content.insert(content.end(), from, from + image.content.width);
        }
        const double psnr = reference.psnr(content, matcher);
        const Seams seams = seamsOf(file, numbers);
        std::vector<float> error(content.size());
        int paper = 0;
        int specks = 0;
        for (std::size_t at = 0; at < content.size(); ++at) {
            const LinearRgb& source = image.content.pixels[at];
            error[at] = lightOf(matcher.linear(content[at])) - lightOf(source);
            if (isPaper(srgbFromLinear(source))) {
                ++paper;
                specks +=
                    content[at] != kWhite && content[at] != kLightGrey && content[at] != kYellow
                        ? 1
                        : 0;
            }
        }
        const double streaks = streaksOf(error, image.content.width, image.content.height);
        std::vector<double> light(sourceLight.size());
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                light[block(x, y)] += lightOf(matcher.linear(
                    numbers[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)]));
            }
        }
        double least = 1;
        int shortBlocks = 0;
        for (std::size_t at = 0; at < light.size(); ++at) {
            if (sourceLight[at] / (kBlock * kBlock) < kLitBlock) {
                continue;
            }
            const double kept = light[at] / sourceLight[at];
            least = std::min(least, kept);
            shortBlocks += kept < 0.5 ? 1 : 0;
        }
        std::printf(
            "%s psnr=%.2f seam_rows=%d seam_column=%d seam_breaks=%d dark_least=%.3f "
            "dark_short=%d streaks=%.2f specks=%.1f paper=%d\n",
            pictureFile, psnr, seams.rows, seams.column, seams.breaks, least, shortBlocks, streaks,
            paper > 0 ? 1000.0 * specks / paper : 0.0, paper);
    }
    return 0;
}

}  // namespace
}  // namespace tavro::bench

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tavro_look_measure SOURCE PICTURE...\n");
        return 2;
    }
    return tavro::bench::measure(argv[1], std::vector<const char*>(argv + 2, argv + argc));
}
