// SPDX-License-Identifier: MIT
#include "picture/rle4_encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "picture/bitmap.hpp"
#include "picture/startup_picture.hpp"
#include "support/failure_of.hpp"

namespace tavro {
namespace {

using Row = std::vector<std::uint8_t>;

// A row from hex digits: "12F" is three pixels.
Row row(std::string_view digits) {
    Row pixels;
    for (const char digit : digits) {
        pixels.push_back(static_cast<std::uint8_t>(std::stoi(std::string(1, digit), nullptr, 16)));
    }
    return pixels;
}

Row repeated(std::string_view digits, std::size_t length) {
    Row pattern = row(digits);
    Row pixels;
    for (std::size_t at = 0; at < length; ++at) {
        pixels.push_back(pattern[at % pattern.size()]);
    }
    return pixels;
}

// The row back through the decoder, as a one-row bitmap.
Row roundTrip(const Row& pixels) {
    const DecodedBitmap decoded =
        decodeBitmap(encodeRle4Bitmap(static_cast<int>(pixels.size()), 1, pixels));
    EXPECT_TRUE(decoded) << decoded.failure();
    return decoded ? decoded->pixels : Row{};
}

// The fewest bytes over every sequence of the encoder's operations, tried one by one.
std::size_t bruteForceBytes(const Row& pixels, std::size_t start = 0) {
    const std::size_t remaining = pixels.size() - start;
    if (remaining == 0) {
        return 0;
    }
    std::size_t best = SIZE_MAX;
    for (std::size_t length = 1; length <= std::min<std::size_t>(255, remaining); ++length) {
        bool alternates = true;
        for (std::size_t pixel = 2; pixel < length; ++pixel) {
            alternates = alternates && pixels[start + pixel] == pixels[start + pixel - 2];
        }
        if (alternates) {
            best = std::min(best, 2 + bruteForceBytes(pixels, start + length));
        }
        if (length >= 3) {
            const std::size_t dataBytes = (length + 1) / 2;
            const std::size_t bytes = 2 + dataBytes + dataBytes % 2;
            best = std::min(best, bytes + bruteForceBytes(pixels, start + length));
        }
    }
    return best;
}

// The codes that the stated rule gives, worked out plainly from the right: every run that can
// start at each pixel is priced, whatever its length; the cheapest wins, of equal totals the
// longer encoded run, an encoded run over an absolute one, the longer absolute run.
Row referenceCodes(const Row& pixels) {
    const std::size_t width = pixels.size();
    std::vector<std::size_t> cheapest(width + 1, 0);
    std::vector<std::pair<std::size_t, bool>> choice(width);  // length, absolute
    for (std::size_t start = width; start-- > 0;) {
        cheapest[start] = SIZE_MAX;
        const std::size_t longest = std::min<std::size_t>(255, width - start);
        for (std::size_t length = 1; length <= longest; ++length) {
            if (length > 2 && pixels[start + length - 1] != pixels[start + length - 3]) {
                break;
            }
            if (2 + cheapest[start + length] <= cheapest[start]) {
                cheapest[start] = 2 + cheapest[start + length];
                choice[start] = {length, false};
            }
        }
        for (std::size_t length = 3; length <= longest; ++length) {
            const std::size_t dataBytes = (length + 1) / 2;
            const std::size_t cost = 2 + dataBytes + dataBytes % 2 + cheapest[start + length];
            if (cost < cheapest[start] || (cost == cheapest[start] && choice[start].second)) {
                cheapest[start] = cost;
                choice[start] = {length, true};
            }
        }
    }
    Row codes;
    for (std::size_t start = 0; start < width; start += choice[start].first) {
        const auto [length, absolute] = choice[start];
        if (!absolute) {
            codes.push_back(static_cast<std::uint8_t>(length));
            codes.push_back(static_cast<std::uint8_t>(pixels[start] << 4 |
                                                      pixels[start + (length > 1 ? 1 : 0)]));
            continue;
        }
        codes.push_back(0);
        codes.push_back(static_cast<std::uint8_t>(length));
        for (std::size_t pixel = 0; pixel < length; pixel += 2) {
            codes.push_back(static_cast<std::uint8_t>(
                pixels[start + pixel] << 4 | (pixel + 1 < length ? pixels[start + pixel + 1] : 0)));
        }
        if ((length + 1) / 2 % 2 == 1) {
            codes.push_back(0);
        }
    }
    return codes;
}

TEST(Rle4Encoder, RowLengths) {
    const struct {
        const char* name;
        Row pixels;
        std::size_t bytes;
    } cases[] = {
        {"empty", {}, 0},
        {"one_pixel", row("7"), 2},
        {"flat_640", repeated("1", 640), 6},
        {"two_colours_alternating_640", repeated("1E", 640), 6},
        {"flat_255", repeated("9", 255), 2},
        {"flat_256", repeated("9", 256), 4},
        {"alternating_255", repeated("34", 255), 2},
        {"alternating_256", repeated("34", 256), 4},
        {"three_colours_cycling_9", repeated("123", 9), 8},  // 0 9 then five bytes and a pad
        {"noise_255", repeated("0123456789ABCDEF", 255), 130},
        {"noise_256", repeated("0123456789ABCDEF", 256), 132},
        // Three absolute runs of whole words (252 + 252 + 136) beat 255 + 255 + 130.
        {"noise_640", repeated("0123456789ABCDEF", 640), 326},
        {"absolute_run_of_3_costs_as_two_runs", row("123"), 4},
        {"odd_noise_5", row("12345"), 6},
        {"odd_noise_7", row("1234567"), 6},
        {"odd_noise_9", row("123456789"), 8},
        {"runs_around_noise", row("AAAAAA1234567BBBBBB"), 2 + 6 + 2},
        {"alternations_back_to_back", row("1213434565"), 6},
        {"pairs_cheaper_as_one_absolute_run", row("11223344556677"), 10},
    };
    for (const auto& example : cases) {
        const Row codes = encodeRle4Row(example.pixels);
        EXPECT_EQ(codes.size(), example.bytes) << example.name;
        if (!example.pixels.empty()) {
            EXPECT_EQ(roundTrip(example.pixels), example.pixels) << example.name;
        }
    }
}

// Of equally short encodings, encoded runs before absolute ones and long absolute runs before
// short ones: the bytes themselves are fixed.
TEST(Rle4Encoder, TiesBreakTheSameWay) {
    const struct {
        Row pixels;
        Row codes;
    } cases[] = {
        {row("123"), {2, 0x12, 1, 0x33}},
        {row("1234567"), {0, 7, 0x12, 0x34, 0x56, 0x70}},
        {row("123456789"), {2, 0x12, 0, 7, 0x34, 0x56, 0x78, 0x90}},
        {row("12345678888"), {0, 11, 0x12, 0x34, 0x56, 0x78, 0x88, 0x80}},
        {row("12121"), {5, 0x12}},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(encodeRle4Row(example.pixels), example.codes);
    }
}

TEST(Rle4Encoder, RandomShortRowsAreShortestAndDecodeBack) {
    std::mt19937 random(14);
    for (int trial = 0; trial < 3000; ++trial) {
        // Few colours make runs and alternations likely; many make noise.
        const int colours = trial % 3 == 0 ? 16 : 2 + trial % 3;
        Row pixels(1 + random() % 12);
        for (std::uint8_t& pixel : pixels) {
            pixel = static_cast<std::uint8_t>(random() % colours);
        }
        const Row codes = encodeRle4Row(pixels);
        ASSERT_EQ(codes.size(), bruteForceBytes(pixels)) << ::testing::PrintToString(pixels);
        ASSERT_EQ(roundTrip(pixels), pixels) << ::testing::PrintToString(pixels);
    }
}

// Long rows reach what short ones cannot: runs cut at 255 pixels and absolute runs that pick
// their length among many. One encoder takes every row, so memory kept from a longer row
// cannot leak into a shorter one.
TEST(Rle4Encoder, RandomLongRowsMatchTheRuleAndDecodeBack) {
    std::mt19937 random(16);
    Rle4RowEncoder encoder;
    for (int trial = 0; trial < 200; ++trial) {
        Row pixels(1 + random() % 900);
        // Stretches of noise, of one colour and of two alternating ones.
        for (std::size_t at = 0; at < pixels.size();) {
            const std::size_t stretch =
                std::min<std::size_t>(1 + random() % 300, pixels.size() - at);
            const int kind = static_cast<int>(random() % 3);
            const auto first = static_cast<std::uint8_t>(random() % 16);
            const auto second = static_cast<std::uint8_t>(kind == 1 ? first : random() % 16);
            for (std::size_t pixel = 0; pixel < stretch; ++pixel, ++at) {
                pixels[at] = kind == 0 ? static_cast<std::uint8_t>(random() % 16)
                                       : (pixel % 2 == 0 ? first : second);
            }
        }
        const Row expected = referenceCodes(pixels);
        Row codes = {0xAB};
        encoder.append(pixels, codes);
        ASSERT_EQ(Row(codes.begin() + 1, codes.end()), expected) << "trial " << trial;
        ASSERT_EQ(encoder.bytes(pixels), expected.size()) << "trial " << trial;
        std::size_t covered = 0;
        for (const Rle4Run& run : encoder.runs(pixels)) {
            covered += run.length;
        }
        ASSERT_EQ(covered, pixels.size()) << "trial " << trial;
        ASSERT_EQ(roundTrip(pixels), pixels) << "trial " << trial;
    }
}

TEST(Rle4Encoder, WholeFileIsAStartupPicture) {
    Row pixels(640 * 480);
    for (std::size_t at = 0; at < pixels.size(); ++at) {
        const std::size_t x = at % 640;
        const std::size_t y = at / 640;
        pixels[at] = static_cast<std::uint8_t>((x / 40 + y / 30) % 16);
    }
    pixels[0] = 15;  // top left, the last row that the file stores
    const Row file = encodeRle4Bitmap(640, 480, pixels);
    const DecodedBitmap decoded = decodeBitmap(file);
    ASSERT_TRUE(decoded) << decoded.failure();
    EXPECT_EQ(decoded->pixels, pixels);
    EXPECT_EQ(decoded->palette, std::vector<Rgb>(kVgaPalette.begin(), kVgaPalette.end()));
    EXPECT_EQ(testing::failureOf(checkStartupPicture(decoded, file.size(), 60'000)), std::nullopt);
    // Each row: 16 runs of 40 pixels, end of line; one more run in the top row; end of bitmap.
    EXPECT_EQ(file.size(), 118u + 480 * (16 * 2 + 2) + 2 + 2);
}

// A pattern longer than a run takes the same runs in every row, but they end at a place of the
// row's own: split at the same column row after row, anything that treats runs one by one shows
// a seam there. Rows: one alternation of 640 pixels, or 60 of noise and then one of 580.
TEST(Rle4Encoder, LongPatternsSplitAtAPlaceOfTheirOwnInEachRow) {
    constexpr std::size_t kWidth = 640;
    constexpr std::size_t kHeight = 480;
    std::mt19937 random(29);
    Row pixels;
    std::size_t shortest = 2;  // the end of bitmap
    for (std::size_t y = 0; y < kHeight; ++y) {
        Row line = repeated(y % 3 == 0 ? "19" : "3B", kWidth);
        if (y % 2 == 1) {
            std::generate_n(line.begin(), 60,
                            [&] { return static_cast<std::uint8_t>(random() % 16); });
        }
        shortest += encodeRle4Row(line).size() + 2;
        pixels.insert(pixels.end(), line.begin(), line.end());
    }
    const Row stream = encodeRle4(kWidth, kHeight, pixels);
    EXPECT_EQ(stream.size(), shortest);
    const DecodedBitmap decoded = decodeBitmap(encodeRle4Bitmap(kWidth, kHeight, pixels));
    ASSERT_TRUE(decoded) << decoded.failure();
    EXPECT_EQ(decoded->pixels, pixels);

    // Per column, the rows in which an encoded run ends there and the next carries it on.
    std::vector<int> splits(kWidth + 1);
    std::size_t x = 0;
    std::size_t y = kHeight - 1;  // rows bottom first
    for (std::size_t at = 0; at + 1 < stream.size();) {
        const std::size_t count = stream[at];
        const std::size_t code = stream[at + 1];
        at += 2;
        if (count > 0) {
            x += count;
            const std::uint8_t* line = &pixels[y * kWidth];
            if (x < kWidth && line[x] == line[x - 2]) {
                ++splits[x];
            }
        } else if (code == 0) {
            x = 0;
            --y;
        } else if (code == 1) {
            break;
        } else {
            x += code;
            at += (code + 1) / 2 + (code + 1) / 2 % 2;
        }
    }
    EXPECT_LE(*std::max_element(splits.begin(), splits.end()), 24);
}

}  // namespace
}  // namespace tavro
