// SPDX-License-Identifier: MIT
#include "logo/image_loading.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/messages.hpp"
#include "logo/colour_space.hpp"
#include "logo/logo_fixture.hpp"
#include "picture/picture_reasons.hpp"
#include "picture/vga_palette.hpp"
#include "support/bitmap_files.hpp"

namespace tavro {
namespace {

using testing::Bytes;
using testing::makeImage;
using testing::readBytes;
using testing::TempFolder;

TEST(ImageFitting, ContentSizes) {
    const struct {
        int width, height;
        Placement placement;
        ContentSize expected;
    } cases[] = {
        {640, 480, Placement::Fit, {640, 480}}, {1280, 480, Placement::Fit, {640, 240}},
        {480, 640, Placement::Fit, {360, 480}}, {1, 1, Placement::Fit, {480, 480}},
        {6000, 1, Placement::Fit, {640, 1}},  // never less than a pixel
        {1, 6000, Placement::Fit, {1, 480}},    {451, 300, Placement::Fit, {640, 426}},
        {1, 6000, Placement::Fill, {640, 480}},
    };
    for (const auto& [width, height, placement, expected] : cases) {
        const ContentSize size = fittedSize(width, height, placement);
        EXPECT_EQ(size.width, expected.width) << width << "x" << height;
        EXPECT_EQ(size.height, expected.height) << width << "x" << height;
    }
}

TEST(ImageFitting, FillShowsTheMiddleOfThePictureShape) {
    const struct {
        int width, height;
        SourceArea expected;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1000, 300, {300, 0, 400, 300}},
        {300, 1000, {0, 387, 300, 225}},
        {1, 6000, {0, 2999, 1, 1}},
    };
    for (const auto& [width, height, expected] : cases) {
        const SourceArea area = fillArea(width, height);
        EXPECT_EQ(area.left, expected.left) << width << "x" << height;
        EXPECT_EQ(area.top, expected.top) << width << "x" << height;
        EXPECT_EQ(area.width, expected.width) << width << "x" << height;
        EXPECT_EQ(area.height, expected.height) << width << "x" << height;
    }
}

// A JPEG is decoded smaller only while at least twice what the picture shows of it is left.
TEST(ImageFitting, JpegShrinkOnLoad) {
    const struct {
        int width;
        int height;
        Placement placement;
        int shrink;
    } cases[] = {
        {2560, 1920, Placement::Fit, 2},
        {2552, 1914, Placement::Fit, 1},
        {4000, 3000, Placement::Fit, 2},
        {5120, 3840, Placement::Fit, 4},
        {10240, 7680, Placement::Fit, 8},
        {30000, 22500, Placement::Fit, 8},
        {1280, 960, Placement::Fit, 1},
        {100, 50, Placement::Fill, 1},
        // Portrait: fitted by its height, filled by its width.
        {3000, 4000, Placement::Fit, 4},
        {3000, 4000, Placement::Fill, 2},
        // A panorama, filled: only the middle is shown, at the height's scale.
        {12000, 1000, Placement::Fill, 1},
        {12000, 1000, Placement::Fit, 8},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(jpegShrinkOnLoad(testCase.width, testCase.height, testCase.placement),
                  testCase.shrink)
            << testCase.width << "x" << testCase.height;
    }
}

class ImageLoading : public ::testing::Test {
  protected:
    LoadedImage load(const std::string& file, Placement placement = Placement::Fit,
                     std::uint8_t background = 0) {
        return loadFittedImage(readBytes(folder_ / file), placement, background);
    }
    // The fitted image, failing the test when there is none.
    FittedImage loaded(const std::string& file, Placement placement = Placement::Fit,
                       std::uint8_t background = 0) {
        LoadedImage result = load(file, placement, background);
        if (!result) {
            ADD_FAILURE() << file << ": " << result.failure().reason << ": "
                          << result.failure().detail;
            return {};
        }
        return std::move(*result);
    }
    void make(const std::vector<std::string>& arguments, const std::string& file) {
        makeImage(arguments, folder_ / file);
    }

    TempFolder folder_;
};

// Near enough in sRGB 8-bit values for a colour that went through a resampling filter.
void expectColour(const LinearRgb& got, Rgb wanted, int tolerance = 3) {
    const Rgb shown = srgbFromLinear(got);
    EXPECT_NEAR(shown.red, wanted.red, tolerance);
    EXPECT_NEAR(shown.green, wanted.green, tolerance);
    EXPECT_NEAR(shown.blue, wanted.blue, tolerance);
}

// A JPEG with an EXIF orientation of 6: shown upright, what is stored as its left edge is the
// top. ImageMagick 6 writes no EXIF block of its own, so the test puts one after the JPEG's
// start: "Exif", a little-endian TIFF header and one entry, orientation (0x112) = 6.
TEST_F(ImageLoading, ExifOrientationTurnsTheImageUpright) {
    make({"-size", "40x20", "xc:red", "-fill", "blue", "-draw", "rectangle 0,0 9,19"},
         "stored.jpg");
    Bytes jpeg = readBytes(folder_ / "stored.jpg");
    ASSERT_GE(jpeg.size(), 2U);
    const Bytes exif = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0,    0,    'I', 'I',
                        42,   0,    8,    0,    0,   0,   1,   0,   0x12, 0x01, 3,   0,
                        1,    0,    0,    0,    6,   0,   0,   0,   0,    0,    0,   0};
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    testing::writeBytes(folder_ / "turned.jpg", jpeg);

    const FittedImage image = loaded("turned.jpg");
    // 20 x 40 upright, scaled by 12.
    ASSERT_EQ(image.content.width, 240);
    ASSERT_EQ(image.content.height, 480);
    EXPECT_EQ(image.left, 200);
    EXPECT_EQ(image.top, 0);
    expectColour(image.content.at(120, 40), {0, 0, 255}, 12);
    expectColour(image.content.at(120, 400), {255, 0, 0}, 12);
    // Without the entry the stored image is wide.
    EXPECT_EQ(loaded("stored.jpg").content.width, 640);
}

TEST_F(ImageLoading, TransparencyShowsTheBackground) {
    // Left half transparent, right half opaque white; a band of half-transparent white below.
    make({"-size", "20x20", "xc:none", "-fill", "white", "-draw", "rectangle 10,0 19,19", "-fill",
          "rgba(255,255,255,0.5)", "-draw", "rectangle 0,15 9,19"},
         "clear.png");
    const FittedImage image = loaded("clear.png", Placement::Fit, 1);
    ASSERT_EQ(image.content.width, 480);
    EXPECT_EQ(image.background, 1);
    expectColour(image.content.at(60, 60), kVgaPalette[1], 1);
    expectColour(image.content.at(420, 60), {255, 255, 255}, 1);
    // Half white over blue (0, 0, 170), mixed as the image's values: about 128, 128, 213.
    expectColour(image.content.at(60, 420), {128, 128, 213}, 3);
}

TEST_F(ImageLoading, FormatsAndColourModels) {
    const struct {
        const char* file;
        std::vector<std::string> arguments;
        Rgb expected;
        int tolerance;
    } cases[] = {
        {"plain.png", {"-size", "8x6", "xc:rgb(40,120,200)"}, {40, 120, 200}, 1},
        {"deep.png", {"-size", "8x6", "xc:rgb(40,120,200)", "-depth", "16"}, {40, 120, 200}, 1},
        {"grey.png", {"-size", "8x6", "xc:rgb(90,90,90)", "-colorspace", "Gray"}, {90, 90, 90}, 1},
        {"photo.jpg", {"-size", "8x6", "xc:rgb(40,120,200)", "-quality", "100"}, {40, 120, 200}, 4},
        {"cmyk.jpg",
         {"-size", "8x6", "xc:rgb(200,30,30)", "-colorspace", "CMYK"},
         {200, 30, 30},
         40},
        {"first.gif", {"-size", "8x6", "xc:rgb(0,255,0)", "xc:rgb(0,0,255)"}, {0, 255, 0}, 1},
        {"lossless.webp",
         {"-size", "8x6", "xc:rgb(40,120,200)", "-define", "webp:lossless=true"},
         {40, 120, 200},
         1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        make(testCase.arguments, testCase.file);
        const FittedImage image = loaded(testCase.file);
        ASSERT_EQ(image.content.width, 640);
        ASSERT_EQ(image.content.height, 480);
        expectColour(image.content.at(320, 240), testCase.expected, testCase.tolerance);
    }
}

// A large JPEG decoded at half its size still gives the whole picture, each part where it
// belongs.
TEST_F(ImageLoading, LargeJpegShrunkOnLoad) {
    make({"-size", "2800x2100", "xc:red", "-fill", "blue", "-draw", "rectangle 1400,0 2799,1049",
          "-fill", "white", "-draw", "rectangle 0,1050 1399,2099", "-quality", "95"},
         "large.jpg");
    for (const Placement placement : {Placement::Fit, Placement::Fill}) {
        const FittedImage image = loaded("large.jpg", placement);
        ASSERT_EQ(image.content.width, 640);
        ASSERT_EQ(image.content.height, 480);
        expectColour(image.content.at(100, 100), {255, 0, 0}, 4);
        expectColour(image.content.at(540, 100), {0, 0, 255}, 4);
        expectColour(image.content.at(100, 380), {255, 255, 255}, 4);
        expectColour(image.content.at(540, 380), {255, 0, 0}, 4);
    }
}

// A bitmap goes through our own decoder: one that it refuses fails with its reason.
TEST_F(ImageLoading, BitmapsThroughOurDecoder) {
    // 2 x 2, 24 bits, rows bottom first, each padded to 4 bytes.
    const Bytes rows = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    testing::writeBytes(folder_ / "four.bmp", testing::bitmapFile(2, 2, 24, 0, {}, rows));
    const FittedImage image = loaded("four.bmp");
    ASSERT_EQ(image.content.width, 480);
    // Top left blue, top right white, bottom left red, bottom right green.
    expectColour(image.content.at(60, 60), {0, 0, 255}, 2);
    expectColour(image.content.at(420, 60), {255, 255, 255}, 2);
    expectColour(image.content.at(60, 420), {255, 0, 0}, 2);
    expectColour(image.content.at(420, 420), {0, 255, 0}, 2);

    // RLE4 claimed for 8 bits per pixel: our decoder's own reason.
    testing::writeBytes(folder_ / "wrong.bmp",
                        testing::bitmapFile(2, 2, 8, 2, testing::distinctPalette(4), {0, 1}));
    const LoadedImage wrong = load("wrong.bmp");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.failure().reason, messages::kLogoCannotDecode);
    EXPECT_EQ(wrong.failure().detail, picture_reasons::kCompressionBits);
}

// The resize keeps the image centred whichever way it goes: a pixel's centre, (x + 0.5) / width
// of the way across, lands on the same share of the content. The centre of the light of one white
// square on black, which every symmetric filter keeps, shows where it went.
TEST_F(ImageLoading, ResizeKeepsTheImageCentred) {
    const struct {
        int width, height;
        int left, top, side;  // the white square
    } cases[] = {
        {32, 24, 10, 7, 1},        // 20 times up
        {320, 240, 100, 60, 2},    // twice up
        {560, 120, 200, 40, 3},    // 8/7 across, 137/120 down
        {1280, 960, 401, 300, 5},  // halved
    };
    for (const auto& [width, height, left, top, side] : cases) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        // 24 bits, rows bottom first, each padded to 4 bytes.
        const int stride = (width * 3 + 3) / 4 * 4;
        Bytes rows(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
        for (int y = top; y < top + side; ++y) {
            for (int x = left; x < left + side; ++x) {
                const auto at = static_cast<std::size_t>((height - 1 - y) * stride + x * 3);
                rows[at] = rows[at + 1] = rows[at + 2] = 255;
            }
        }
        const LoadedImage loaded =
            loadFittedImage(testing::bitmapFile(width, height, 24, 0, {}, rows), Placement::Fit, 0);
        ASSERT_TRUE(loaded.ok());
        const FittedImage& image = *loaded;
        double light = 0, sumX = 0, sumY = 0;
        for (int y = 0; y < image.content.height; ++y) {
            for (int x = 0; x < image.content.width; ++x) {
                const double here = image.content.at(x, y).green;
                light += here;
                sumX += here * x;
                sumY += here * y;
            }
        }
        const double across = static_cast<double>(image.content.width) / width;
        const double down = static_cast<double>(image.content.height) / height;
        EXPECT_NEAR(sumX / light, (left + side / 2.0) * across - 0.5, 0.05);
        EXPECT_NEAR(sumY / light, (top + side / 2.0) * down - 0.5, 0.05);
    }
}

// A bitmap cut short is refused, as the browser's check words it, rather than shown with its
// last rows made up.
TEST_F(ImageLoading, BitmapsCutShortAreRefused) {
    const std::vector<Rgb> palette = testing::distinctPalette(4);
    // 4 x 2 in each encoding: rows of 8 bits padded to 4 bytes; runs, each row ended, then
    // the end-of-bitmap mark.
    const Bytes uncompressed = testing::bitmapFile(4, 2, 8, 0, palette, {0, 1, 2, 3, 3, 2, 1, 0});
    const Bytes rle8 =
        testing::bitmapFile(4, 2, 8, 1, palette, {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 1});
    const Bytes rle4 =
        testing::bitmapFile(4, 2, 4, 2, palette, {4, 0x01, 0, 0, 4, 0x23, 0, 0, 0, 1});
    const auto cut = [](Bytes bytes, std::size_t by) {
        bytes.resize(bytes.size() - by);
        return bytes;
    };
    const struct {
        const char* name;
        Bytes file;
        std::string_view reason;  // empty: loaded
    } cases[] = {
        {"uncompressed_whole", uncompressed, {}},
        {"uncompressed_last_row_cut", cut(uncompressed, 1), picture_reasons::kPixelDataCut},
        {"rle8_whole", rle8, {}},
        {"rle8_without_its_end", cut(rle8, 2), picture_reasons::kNoEndOfBitmap},
        {"rle8_before_the_last_row", cut(rle8, 8), picture_reasons::kNoEndOfBitmap},
        {"rle8_inside_a_code", cut(rle8, 3), picture_reasons::kPixelDataCut},
        {"rle4_whole", rle4, {}},
        {"rle4_without_its_end", cut(rle4, 2), picture_reasons::kNoEndOfBitmap},
        {"rle4_before_the_last_row", cut(rle4, 4), picture_reasons::kNoEndOfBitmap},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const LoadedImage result = loadFittedImage(testCase.file, Placement::Fit, 0);
        if (testCase.reason.empty()) {
            EXPECT_TRUE(result.ok());
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure().reason, messages::kLogoCannotDecode);
        EXPECT_EQ(result.failure().detail, testCase.reason);
    }
}

// A PNG that claims `width` x `height` pixels and holds none: its header, an empty data chunk
// and its end, each with the checksum it needs.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    const auto crc32 = [](const Bytes& bytes) {
        std::uint32_t crc = 0xFFFFFFFFU;
        for (const std::uint8_t byte : bytes) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) {
                crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
            }
        }
        return crc ^ 0xFFFFFFFFU;
    };
    const auto bigEndian = [](Bytes& bytes, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto addChunk = [&](std::string_view type, const Bytes& data) {
        bigEndian(png, static_cast<std::uint32_t>(data.size()));
        Bytes chunk(type.begin(), type.end());
        chunk.insert(chunk.end(), data.begin(), data.end());
        png.insert(png.end(), chunk.begin(), chunk.end());
        bigEndian(png, crc32(chunk));
    };
    Bytes header;
    bigEndian(header, width);
    bigEndian(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
    addChunk("IHDR", header);
    addChunk("IDAT", {});
    addChunk("IEND", {});
    return png;
}

TEST_F(ImageLoading, WhatCannotBeRead) {
    make({"-size", "8x6", "xc:red"}, "red.tif");
    make({"-size", "64x48", "plasma:", "-quality", "90"}, "whole.png");
    Bytes whole = readBytes(folder_ / "whole.png");
    whole.resize(whole.size() / 2);
    testing::writeBytes(folder_ / "cut.png", whole);
    testing::writeBytes(folder_ / "huge.png", pngHeaderOnly(20000, 20000));
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' "
        "height='8'/></svg>";
    testing::writeBytes(folder_ / "drawing.svg", Bytes(svg.begin(), svg.end()));
    testing::writeBytes(folder_ / "text.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
    testing::writeBytes(folder_ / "empty.png", Bytes{});
    const struct {
        const char* file;
        std::string_view reason;
    } cases[] = {
        // The library reads TIFF and SVG, but only the chosen loaders may run. (The search for a
        // loader finds TIFF's and SVG's though they are blocked.)
        {"red.tif", messages::kLogoUnknownFormat},  {"drawing.svg", messages::kLogoUnknownFormat},
        {"text.txt", messages::kLogoUnknownFormat}, {"empty.png", messages::kLogoUnknownFormat},
        {"cut.png", messages::kLogoCannotDecode},   {"huge.png", messages::kLogoTooManyPixels},
    };
    for (const auto& [file, reason] : cases) {
        const LoadedImage result = load(file);
        ASSERT_FALSE(result.ok()) << file;
        EXPECT_EQ(result.failure().reason, reason) << file << ": " << result.failure().detail;
    }
}

}  // namespace
}  // namespace tavro
