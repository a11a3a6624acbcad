// SPDX-License-Identifier: MIT
// Our decoder against ImageMagick's, pixel by pixel, on the demo pictures and on generated
// files: random run-length streams with every escape, odd absolute runs and deltas, plain rows
// of each bit count, and the encoder's own output.
//
// What these tests take from ImageMagick: that it reads a well-formed BMP whose stream reaches
// its last row, exits 0 and writes every pixel. Streams that end early (an end of bitmap before
// the last row) are left out: ImageMagick's answer to them changed between Debian updates of
// the same version, so what they decode to is held against fixtures written down in
// bitmap_decoder_test.cpp instead.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "picture/bitmap.hpp"
#include "picture/picture_reasons.hpp"
#include "picture/rle4_encoder.hpp"
#include "support/bitmap_files.hpp"
#include "support/imagemagick.hpp"
#include "support/temp_folder.hpp"

namespace tavro {
namespace {

using testing::bitmapFile;
using testing::Bytes;
using testing::distinctPalette;
using testing::imageMagickPixels;
using testing::kConvert;

// Checks decodeBitmap against an independent decoder by giving both the same file on disk and
// comparing their colours. A test either finds pictures in the demo folder or builds a file's
// bytes, which the fixture first writes to its temporary folder; from there both kinds take the
// same path through expectSamePixels. The generators use fixed seeds, so a failing file comes back
// under the same name when the same build runs again.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ImageMagickCrossCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a host without the program
        // stops here with a clear reason.
        ASSERT_EQ(access(kConvert, X_OK), 0)
            << "ImageMagick's convert is needed (scripts/install-deps installs it)";
    }

    // Both decoders agree on every pixel of `file`.
    void expectSamePixels(const Bytes& file, const std::string& name) {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        expectSamePixels(path);
    }
    void expectSamePixels(const std::filesystem::path& path,
                          RowPadding padding = RowPadding::Refused) {
        const DecodedBitmap ours = decodeBitmap(readFile(path), padding);
        ASSERT_TRUE(ours) << path << ": " << ours.failure();
        const std::optional<Bytes> theirs = imageMagickPixels(path);
        ASSERT_TRUE(theirs) << path << ": ImageMagick read nothing, or did not end with status 0 ("
                            << testing::imageMagickVersion() << ")";
        const Bytes mine = testing::rgbPixels(*ours);
        ASSERT_EQ(mine.size(), theirs->size()) << path;
        for (std::size_t at = 0; at < mine.size(); at += 3) {
            const std::size_t pixel = at / 3;
            ASSERT_TRUE(std::equal(mine.begin() + at, mine.begin() + at + 3, theirs->begin() + at))
                << path << ": pixel " << pixel % ours->width << "," << pixel / ours->width
                << " differs from " << testing::imageMagickVersion();
        }
    }

    // Must stay ahead of folder_, which refers to this object's path: members are initialised in
    // the order of their declaration.
    tavro::testing::TempFolder temp_{"tavro-pictures"};
    const std::filesystem::path& folder_ = temp_.path();
};

TEST_F(ImageMagickCrossCheck, DemoPictures) {
    int pictures = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TAVRO_DEMO_FOLDER)) {
        if (entry.is_regular_file() && entry.path().extension() == ".RLE") {
            SCOPED_TRACE(entry.path().string());
            expectSamePixels(entry.path());
            ++pictures;
        }
    }
    // Without a lower bound, a folder with no pictures would pass with nothing compared.
    EXPECT_GE(pictures, 3);
}

// A valid stream that uses every escape: runs and absolute runs of random lengths, deltas and
// ends of line before the row is full. It always reaches its last row before its end of bitmap.
Bytes randomStream(std::mt19937& random, int width, int height, bool fourBits) {
    const auto below = [&](int bound) {
        return static_cast<int>(random() % static_cast<unsigned>(bound));
    };
    const auto colourByte = [&] {
        return static_cast<std::uint8_t>(fourBits ? below(16) << 4 | below(16) : below(256));
    };
    Bytes stream;
    int x = 0;
    int y = 0;
    while (y < height) {
        const int left = width - x;
        const int choice = below(100);
        if (left == 0 || choice < 8) {
            stream.insert(stream.end(), {0, 0});
            x = 0;
            ++y;
        } else if (choice < 16) {
            const int right = below(left + 1);
            const int up = below(height - y);
            stream.insert(stream.end(),
                          {0, 2, static_cast<std::uint8_t>(right), static_cast<std::uint8_t>(up)});
            x += right;
            y += up;
        } else if (choice < 55 || left < 3) {
            const int count = 1 + below(std::min(left, 255));
            stream.insert(stream.end(), {static_cast<std::uint8_t>(count), colourByte()});
            x += count;
        } else {
            const int count = 3 + below(std::min(left, 255) - 2);
            stream.insert(stream.end(), {0, static_cast<std::uint8_t>(count)});
            const int dataBytes = fourBits ? (count + 1) / 2 : count;
            for (int byte = 0; byte < dataBytes + dataBytes % 2; ++byte) {
                stream.push_back(colourByte());
            }
            x += count;
        }
    }
    stream.insert(stream.end(), {0, 1});
    return stream;
}

TEST_F(ImageMagickCrossCheck, RandomRunLengthStreams) {
    std::mt19937 random(1416);
    for (int file = 0; file < 60; ++file) {
        const bool fourBits = file % 2 == 0;
        // Mostly small odd sizes; a few wider than one run.
        const int width = 1 + static_cast<int>(random() % (file % 10 == 0 ? 700 : 41));
        const int height = 1 + static_cast<int>(random() % 23);
        const Bytes stream = randomStream(random, width, height, fourBits);
        const Bytes bitmap = bitmapFile(width, height, fourBits ? 4 : 8, fourBits ? 2 : 1,
                                        distinctPalette(fourBits ? 16 : 256), stream);
        expectSamePixels(bitmap, "random" + std::to_string(file) + ".bmp");
    }
}

TEST_F(ImageMagickCrossCheck, UncompressedRows) {
    std::mt19937 random(24);
    const auto randomBytes = [&](std::size_t count) {
        Bytes bytes(count);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        return bytes;
    };
    const auto stride = [](int width, int bits) {
        // Rows are padded to whole 32-bit words, so the division must come before the
        // multiplication: 13 pixels of 24 bits are 312 bits, or 39 bytes, stored as 40.
        return static_cast<std::size_t>((width * bits + 31) / 32 * 4);
    };
    for (const int bits : {1, 4, 8, 24}) {
        // A negative height marks rows stored from the top down. The file holds 7 rows either way.
        for (const int height : {7, -7}) {
            const int width = 13;
            const Bytes rows = randomBytes(stride(width, bits) * 7);
            const std::vector<Rgb> palette =
                bits == 24 ? std::vector<Rgb>{} : distinctPalette(1 << bits);
            expectSamePixels(
                bitmapFile(width, height, bits, 0, palette, rows),
                "plain" + std::to_string(bits) + "_" + std::to_string(height) + ".bmp");
        }
    }
    // 8 is the stride of 13 four-bit pixels, times 5 rows.
    expectSamePixels(testing::coreBitmapFile(13, 5, 4, distinctPalette(16), randomBytes(8 * 5)),
                     "core.bmp");
}

// ImageMagick encodes each row of an 8-bit RLE bitmap with its padding to 32 bits, so a width
// that is not a multiple of 4 gives runs past it: refused where a start-up picture is checked,
// read as ImageMagick reads it where the file is an image to convert.
TEST_F(ImageMagickCrossCheck, RunLengthRowsWithImageMagicksPadding) {
    const struct {
        const char* name;
        std::vector<std::string> image;
    } cases[] = {
        {"stripes_13x5",
         {"-size", "13x5", "xc:", "-fx", "i%3==0 ? (j%2 ? red : blue) : (i%3==1 ? lime : white)"}},
        {"gradient_30x7", {"-size", "7x30", "gradient:red-blue", "-rotate", "90", "-colors", "7"}},
        // One or two columns ImageMagick does not read back as it wrote them.
        {"three_columns", {"-size", "3x4", "gradient:yellow-navy", "-colors", "4"}},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        const std::filesystem::path path = folder_ / (std::string(example.name) + ".bmp");
        std::vector<std::string> arguments = example.image;
        arguments.insert(arguments.end(),
                         {"-type", "palette", "-compress", "RLE", "bmp3:" + path.string()});
        ASSERT_TRUE(testing::runConvert(arguments)) << testing::imageMagickVersion();
        const DecodedBitmap strict = decodeBitmap(readFile(path));
        ASSERT_FALSE(strict) << "no run past the width: the case is not what it was made for";
        EXPECT_EQ(strict.failure(), picture_reasons::kRunPastRow);
        expectSamePixels(path, RowPadding::Dropped);
    }
}

TEST_F(ImageMagickCrossCheck, EncoderOutput) {
    std::mt19937 random(16);
    for (int file = 0; file < 6; ++file) {
        const int width = file == 0 ? 640 : 1 + static_cast<int>(random() % 300);
        const int height = file == 0 ? 480 : 1 + static_cast<int>(random() % 40);
        Bytes pixels(static_cast<std::size_t>(width * height));
        // Blocks of one colour, of two alternating ones and of noise.
        for (std::size_t at = 0; at < pixels.size(); ++at) {
            // Blocks are 9 pixels wide and 5 rows high, numbered along both axes: column 20 of row
            // 10 is in block 2 + 2 = 4, and 4 % 3 picks the alternating colours.
            const std::size_t block = (at % static_cast<std::size_t>(width)) / 9 +
                                      at / static_cast<std::size_t>(width) / 5;
            switch (block % 3) {
                case 0:
                    pixels[at] = static_cast<std::uint8_t>(block % 16);
                    break;
                case 1:
                    pixels[at] = static_cast<std::uint8_t>(at % 2 == 0 ? 3 : 12);
                    break;
                default:
                    pixels[at] = static_cast<std::uint8_t>(random() % 16);
            }
        }
        // This compares the two decodings with each other; rle4_encoder_test compares decoded
        // pixels with the encoder's input.
        expectSamePixels(encodeRle4Bitmap(width, height, pixels),
                         "encoded" + std::to_string(file) + ".bmp");
    }
}

}  // namespace
}  // namespace tavro
