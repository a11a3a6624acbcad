// SPDX-License-Identifier: MIT
// Draws one of the demo drive's pictures from simple shapes and writes it: the start-up
// pictures as 640 x 480 RLE4 bitmaps in the VGA colours, and "wrong", the same kind of drawing
// stored as 8-bit RLE, which the VGA logo code does not show. Each file is decoded again and
// checked before it replaces OUTPUT.
//
//   tavro-make-demo-picture sunset|waves|castle|wrong OUTPUT BUDGET

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "picture/bitmap.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"
#include "picture/vga_palette.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Drawing = std::function<std::uint8_t(int x, int y)>;

constexpr int kWidth = tavro::kStartupPictureWidth;
constexpr int kHeight = tavro::kStartupPictureHeight;

// VGA colour numbers.
enum : std::uint8_t {
    kBlack,
    kBlue,
    kGreen,
    kCyan,
    kRed,
    kMagenta,
    kBrown,
    kLightGrey,
    kDarkGrey,
    kLightBlue,
    kLightGreen,
    kLightCyan,
    kLightRed,
    kLightMagenta,
    kYellow,
    kWhite,
};

bool inCircle(int x, int y, int centreX, int centreY, int radius) {
    return (x - centreX) * (x - centreX) + (y - centreY) * (y - centreY) < radius * radius;
}

std::uint8_t sunset(int x, int y) {
    constexpr int kHorizon = 330;
    if (y < kHorizon && inCircle(x, y, 320, 300, 90)) {
        return kYellow;
    }
    if (y >= kHorizon) {
        return (y / 6 + x / 40) % 5 != 0 ? kBlue : kLightBlue;
    }
    // Bands of sky, each edge softened by a checkerboard of the two colours: rows of two
    // alternating colours, which RLE4 stores as single runs.
    constexpr std::uint8_t kBands[] = {kRed, kLightRed, kBrown, kLightRed, kLightMagenta};
    const int band = std::min(4, y / 70);
    if (band > 0 && y % 70 < 8 && (x + y) % 2 == 0) {
        return kBands[band - 1];
    }
    return kBands[band];
}

std::uint8_t waves(int x, int y) {
    const double crest = 240 + 40 * std::sin(x / 50.0) + 20 * std::sin(x / 17.0);
    if (y < crest - 120) {
        return kLightCyan;
    }
    if (y < crest) {
        return kCyan;
    }
    return (y - static_cast<int>(crest)) % 30 < 24 ? kBlue : kWhite;
}

std::uint8_t castle(int x, int y) {
    constexpr int kGround = 400;
    if (y >= kGround) {
        return kGreen;
    }
    struct Tower {
        int left, right, top;
    };
    constexpr Tower kTowers[] = {{100, 180, 120}, {460, 540, 120}, {250, 390, 200}};
    for (const Tower& tower : kTowers) {
        if (x >= tower.left && x < tower.right && y >= tower.top) {
            if (y < tower.top + 20 && (x - tower.left) / 20 % 2 == 1) {
                return kLightCyan;  // sky between the battlements
            }
            return x >= 300 && x < 340 && y > 320 ? kBlack : kDarkGrey;  // the gate
        }
    }
    if (x >= 100 && x < 540 && y >= 260) {
        return kLightGrey;
    }
    return kLightCyan;
}

// A night sky: a moon and a few stars over dark hills.
std::uint8_t night(int x, int y) {
    const double hills = 380 + 30 * std::sin(x / 90.0);
    if (y > hills) {
        return kGreen;
    }
    if (inCircle(x, y, 480, 110, 50)) {
        return inCircle(x, y, 500, 100, 45) ? kBlue : kYellow;
    }
    // Stars where a hash of the position happens to be small: scattered, yet the same every run.
    if ((static_cast<std::uint32_t>(x) * 73'856'093u ^
         static_cast<std::uint32_t>(y) * 19'349'663u) %
            2'003u ==
        0) {
        return kWhite;
    }
    return kBlue;
}

Bytes pixelsOf(const Drawing& draw) {
    Bytes pixels;
    pixels.reserve(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            pixels.push_back(draw(x, y));
        }
    }
    return pixels;
}

void putLittleEndian(Bytes& bytes, std::uint32_t value, int size) {
    for (int byte = 0; byte < size; ++byte) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
    }
}

// The 8-bit RLE bitmap of the pixels: runs of one colour, an end of line per row.
Bytes rle8Bitmap(const Bytes& pixels) {
    Bytes stream;
    for (int y = kHeight - 1; y >= 0; --y) {
        const std::uint8_t* row = pixels.data() + y * kWidth;
        for (int x = 0; x < kWidth;) {
            int run = 1;
            while (x + run < kWidth && run < 255 && row[x + run] == row[x]) {
                ++run;
            }
            stream.insert(stream.end(), {static_cast<std::uint8_t>(run), row[x]});
            x += run;
        }
        stream.insert(stream.end(), {0, 0});
    }
    stream.insert(stream.end(), {0, 1});
    constexpr std::uint32_t kOffset = 14 + 40 + 16 * 4;
    Bytes file = {'B', 'M'};
    putLittleEndian(file, kOffset + static_cast<std::uint32_t>(stream.size()), 4);
    putLittleEndian(file, 0, 4);
    putLittleEndian(file, kOffset, 4);
    for (const std::uint32_t field : {40u, std::uint32_t{kWidth}, std::uint32_t{kHeight}}) {
        putLittleEndian(file, field, 4);
    }
    putLittleEndian(file, 1, 2);
    putLittleEndian(file, 8, 2);
    for (const std::uint32_t field :
         {1u, static_cast<std::uint32_t>(stream.size()), 0u, 0u, 16u, 0u}) {
        putLittleEndian(file, field, 4);
    }
    for (const tavro::Rgb& colour : tavro::kVgaPalette) {
        file.insert(file.end(), {colour.blue, colour.green, colour.red, 0});
    }
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// Written beside OUTPUT, then renamed over it.
bool writeFile(const std::filesystem::path& output, const Bytes& bytes) {
    const std::filesystem::path temporary = output.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code failure;
    std::filesystem::rename(temporary, output, failure);
    return !failure;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tavro-make-demo-picture sunset|waves|castle|wrong OUTPUT BUDGET\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return usage();
    }
    const std::map<std::string, Drawing> drawings = {
        {"sunset", sunset}, {"waves", waves}, {"castle", castle}, {"wrong", night}};
    const auto drawing = drawings.find(argv[1]);
    char* end = nullptr;
    const unsigned long long budget = std::strtoull(argv[3], &end, 10);
    if (drawing == drawings.end() || *end != '\0') {
        return usage();
    }
    const bool startupPicture = drawing->first != "wrong";
    const Bytes pixels = pixelsOf(drawing->second);
    const Bytes file =
        startupPicture ? tavro::encodeRle4Bitmap(kWidth, kHeight, pixels) : rle8Bitmap(pixels);

    const tavro::DecodedBitmap decoded = tavro::decodeBitmap(file);
    if (!decoded || decoded->pixels != pixels) {
        std::fprintf(stderr, "%s: does not decode to the pixels drawn\n", argv[2]);
        return 3;
    }
    const tavro::Expected<tavro::Success, std::string> shown =
        tavro::checkStartupPicture(decoded, file.size(), budget);
    if (shown.ok() != startupPicture) {
        std::fprintf(stderr, "%s: %s\n", argv[2],
                     shown ? "passes the check it was made to fail" : shown.failure().c_str());
        return 3;
    }
    if (!writeFile(argv[2], file)) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu bytes%s%s\n", argv[2], file.size(), shown ? "" : "; ",
                shown ? "" : shown.failure().c_str());
    return 0;
}
