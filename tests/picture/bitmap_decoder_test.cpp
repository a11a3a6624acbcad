// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picture/bitmap.hpp"
#include "picture/picture_reasons.hpp"
#include "support/bitmap_files.hpp"

namespace tavro {
namespace {

using testing::bitmapFile;
using testing::Bytes;
using testing::distinctPalette;
using testing::indexDigits;
namespace reasons = picture_reasons;

// One run-length stream in a 6 x 2 picture with 16 colours (RLE4) or 256 (RLE8), and the
// pixels it gives (top row first, one hex digit each) or the reason it is refused.
struct StreamCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // nothing but letters, digits and underscores, as GoogleTest demands.
    const char* name;
    Compression compression;
    Bytes stream;
    // Not looked at when a reason is given, so the malformed cases leave it empty.
    std::string_view pixels;
    // Empty means that the stream must decode. Any other value must equal the decoder's failure
    // exactly.
    std::string_view reason = {};
    // Whether the decoder met the 0, 1 escape. It is compared after a successful decode only, and
    // is false for streams that run out of bytes first, which still decode.
    bool endOfBitmap = true;
};

constexpr Compression kRle4 = Compression::Rle4;
constexpr Compression kRle8 = Compression::Rle8;

// To work out a row, follow the column and the row through the pairs. In the RLE4 delta case, {1,
// 0x50} draws a 5 at column 0 and moves to column 1; {0, 2, 3, 1} goes 3 right and 1 up, to column
// 4 of the top row; {2, 0x77} fills columns 4 and 5. Top row first, that reads 000077 and then
// 500000. An absolute run of 5 in RLE4 takes three data bytes, so a fourth pads it to a 16-bit
// boundary before the next pair.
const StreamCase kStreamCases[] = {
    // Escapes and runs; rows are stored bottom first.
    {"rle4_encoded_runs_alternate_nibbles", kRle4, {6, 0x12, 0, 0, 6, 0x34, 0, 1}, "343434121212"},
    {"rle4_odd_run_ends_on_high_nibble",
     kRle4,
     {3, 0x12, 3, 0x56, 0, 0, 6, 0x77, 0, 1},
     "777777121565"},
    {"rle4_end_of_line_leaves_index_0", kRle4, {2, 0x12, 0, 0, 6, 0x34, 0, 1}, "343434120000"},
    {"rle4_end_of_bitmap_leaves_index_0", kRle4, {6, 0x12, 0, 1}, "000000121212"},
    {"rle4_last_row_may_end_with_end_of_line",
     kRle4,
     {6, 0x12, 0, 0, 6, 0x34, 0, 0, 0, 1},
     "343434121212"},
    {"rle4_delta_moves_right_and_up", kRle4, {1, 0x50, 0, 2, 3, 1, 2, 0x77, 0, 1}, "000077500000"},
    {"rle4_delta_to_the_row_end", kRle4, {0, 2, 6, 0, 0, 0, 1, 0x90, 0, 1}, "900000000000"},
    {"rle4_absolute_run_of_3", kRle4, {0, 3, 0xAB, 0xC0, 3, 0xDE, 0, 1}, "000000ABCDED"},
    {"rle4_absolute_run_of_5_is_padded",
     kRle4,
     {0, 5, 0xAB, 0xCD, 0xE0, 0x00, 1, 0xF0, 0, 1},
     "000000ABCDEF"},
    {"rle4_absolute_run_of_6_is_padded",
     kRle4,
     {0, 6, 0x12, 0x34, 0x56, 0x00, 0, 0, 0, 1},
     "000000123456"},
    {"rle4_absolute_run_of_4_has_no_pad", kRle4, {0, 4, 0x12, 0x34, 2, 0x56, 0, 1}, "000000123456"},
    {"rle4_single_pixel_ignores_low_nibble", kRle4, {1, 0x1F, 0, 1}, "000000100000"},
    {"rle4_data_after_end_of_bitmap_is_ignored", kRle4, {6, 0x11, 0, 1, 0xFF}, "000000111111"},
    {"rle4_stream_that_just_stops", kRle4, {6, 0x12, 0, 0, 6, 0x34}, "343434121212", {}, false},
    {"rle8_encoded_run_repeats_its_byte", kRle8, {6, 0x0A, 0, 0, 2, 0x03, 0, 1}, "330000AAAAAA"},
    {"rle8_absolute_run_of_3_is_padded", kRle8, {0, 3, 1, 2, 3, 0, 3, 4, 0, 1}, "000000123444"},
    {"rle8_absolute_run_of_4", kRle8, {0, 4, 1, 2, 3, 4, 2, 5, 0, 1}, "000000123455"},
    {"rle8_delta", kRle8, {0, 2, 5, 1, 1, 0x0C, 0, 1}, "00000C000000"},
    {"rle8_end_of_line_and_bitmap", kRle8, {1, 9, 0, 0, 1, 8, 0, 1}, "800000900000"},

    // Malformed streams.
    {"cut_inside_a_pair", kRle4, {6, 0x12, 0}, "", reasons::kPixelDataCut},
    {"cut_inside_a_delta", kRle4, {0, 2, 1}, "", reasons::kPixelDataCut},
    {"empty_stream_has_no_end_of_bitmap", kRle4, {}, "000000000000", {}, false},
    {"run_past_the_row", kRle4, {7, 0x12, 0, 1}, "", reasons::kRunPastRow},
    {"run_past_the_row_after_a_delta", kRle8, {0, 2, 4, 0, 3, 1, 0, 1}, "", reasons::kRunPastRow},
    {"absolute_run_past_the_row",
     kRle4,
     {0, 7, 0x12, 0x34, 0x56, 0x70, 0, 1},
     "",
     reasons::kRunPastRow},
    {"run_past_the_last_row", kRle4, {0, 0, 0, 0, 1, 0x11, 0, 1}, "", reasons::kPastLastRow},
    {"end_of_line_past_the_last_row", kRle8, {0, 0, 0, 0, 0, 0, 0, 1}, "", reasons::kPastLastRow},
    {"delta_past_the_right_edge", kRle4, {0, 2, 7, 0, 0, 1}, "", reasons::kDeltaOutside},
    {"delta_past_the_top", kRle4, {0, 2, 0, 3, 0, 1}, "", reasons::kDeltaOutside},
    {"absolute_run_past_the_data", kRle4, {0, 5, 0x12, 0x34}, "", reasons::kAbsoluteRunPastData},
    {"absolute_run_without_its_pad",
     kRle4,
     {0, 5, 0x12, 0x34, 0x50},
     "",
     reasons::kAbsoluteRunPastData},
    {"rle8_absolute_run_past_the_data",
     kRle8,
     {0, 200, 1, 2, 3},
     "",
     reasons::kAbsoluteRunPastData},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StreamCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const StreamCase& streamCase, std::ostream* out) {
    *out << streamCase.name;
}

class StreamTable : public ::testing::TestWithParam<StreamCase> {};

// One body serves good and malformed streams: it wraps the bytes in a 6 x 2 file, decodes that,
// and lets the case's reason choose which half of the checks applies.
TEST_P(StreamTable, DecodesOrGivesTheReason) {
    const StreamCase& example = GetParam();
    // A full table for the bit depth, 16 or 256 entries, gives every possible index a colour. A
    // stream can then not be refused for an index past the table, which would hide the reason
    // under test.
    const int colours = example.compression == kRle4 ? 16 : 256;
    const int bits = example.compression == kRle4 ? 4 : 8;
    // The enumerator's number goes straight into the header's compression field, where the BMP
    // format has 1 for RLE8 and 2 for RLE4.
    const DecodedBitmap decoded =
        decodeBitmap(bitmapFile(6, 2, bits, static_cast<std::uint32_t>(example.compression),
                                distinctPalette(colours), example.stream));
    if (!example.reason.empty()) {
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.failure(), example.reason);
        // The checks below dereference the result, which holds no picture here.
        return;
    }
    // ASSERT rather than EXPECT, because the next lines read through the result and must not run
    // on a failure.
    ASSERT_TRUE(decoded) << decoded.failure();
    EXPECT_EQ(indexDigits(*decoded), example.pixels);
    EXPECT_EQ(decoded->endOfBitmap, example.endOfBitmap);
}

// Names the tests after their cases; the default would be the index in the table, which shifts
// whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(Bitmap, StreamTable, ::testing::ValuesIn(kStreamCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Rows 6 pixels wide are padded to 8 in both schemes. With the padding dropped, runs and deltas
// may reach its end and what lies past the width is not drawn; a run past the padding is still
// damage. Held to the width, each of these is refused.
TEST(BitmapDecoder, RunsIntoARowsPaddingAreDroppedOnlyWhenAskedFor) {
    // Six RLE8 pixels are 6 bytes, padded to 8; six RLE4 pixels are 3 bytes, padded to 4, which
    // again holds 8 pixels. So column 8 is the limit when padding is dropped and column 6 when it
    // is not. In the second case the run of four 2s covers columns 4 to 7: columns 4 and 5 are
    // drawn, 6 and 7 are dropped, and the row reads 111122.
    const struct {
        const char* name;
        Compression compression;
        Bytes stream;
        std::string_view padded;  // the pixels, or the reason when it starts with no digit
        std::string_view strict;
    } cases[] = {
        {"rle8_run_to_the_padding_end",
         kRle8,
         {8, 0x05, 0, 0, 6, 0x07, 0, 1},
         "777777555555",
         reasons::kRunPastRow},
        {"rle8_second_run_crosses_the_width",
         kRle8,
         {4, 0x01, 4, 0x02, 0, 0, 0, 1},
         "000000111122",
         reasons::kRunPastRow},
        {"rle8_absolute_run_into_the_padding",
         kRle8,
         {0, 7, 1, 2, 3, 4, 5, 6, 0x0F, 0, 0, 1},
         "000000123456",
         reasons::kRunPastRow},
        {"rle4_run_to_the_padding_end",
         kRle4,
         {8, 0x12, 0, 1},
         "000000121212",
         reasons::kRunPastRow},
        {"rle4_absolute_run_into_the_padding",
         kRle4,
         {0, 7, 0x12, 0x34, 0x56, 0xF0, 0, 1},
         "000000123456",
         reasons::kRunPastRow},
        {"delta_into_the_padding",
         kRle8,
         {0, 2, 7, 0, 1, 0x0F, 0, 1},
         "000000000000",
         reasons::kDeltaOutside},
        {"run_past_the_padding",
         kRle8,
         {9, 0x05, 0, 1},
         reasons::kRunPastRow,
         reasons::kRunPastRow},
        {"delta_past_the_padding",
         kRle4,
         {0, 2, 9, 0, 0, 1},
         reasons::kDeltaOutside,
         reasons::kDeltaOutside},
    };
    // Folds both results into one string, so that a single column of the table can hold either the
    // expected digits or the expected reason.
    const auto outcome = [](const DecodedBitmap& decoded) {
        return decoded ? indexDigits(*decoded) : std::string(decoded.failure());
    };
    for (const auto& example : cases) {
        // The two expectations below carry no message of their own, so this trace is what tells
        // which case failed.
        SCOPED_TRACE(example.name);
        const bool fourBits = example.compression == kRle4;
        // Built once and decoded twice, so the padding argument is the sole difference between the
        // two outcomes.
        const Bytes file =
            bitmapFile(6, 2, fourBits ? 4 : 8, static_cast<std::uint32_t>(example.compression),
                       distinctPalette(fourBits ? 16 : 256), example.stream);
        EXPECT_EQ(outcome(decodeBitmap(file, RowPadding::Dropped)), example.padded);
        EXPECT_EQ(outcome(decodeBitmap(file)), example.strict);
    }
}

// Every index is checked against the colour table, in each kind of run and in plain rows.
TEST(BitmapDecoder, IndexPastTheColourTable) {
    // Four colours make 3 the last valid index and 4 the first bad one.
    const std::vector<Rgb> fourColours = distinctPalette(4);
    // The bad 4 sits in a different place each time: the low nibble of a two-pixel run, the high
    // nibble of a one-pixel run, and the third pixel of an absolute run, which is the high nibble
    // of its second data byte.
    const Bytes streams[] = {{2, 0x14, 0, 1}, {1, 0x40, 0, 1}, {0, 3, 0x12, 0x40, 0, 1}};
    for (const Bytes& stream : streams) {
        const DecodedBitmap decoded = decodeBitmap(bitmapFile(6, 2, 4, 2, fourColours, stream));
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.failure(), reasons::kIndexPastPalette);
    }
    const DecodedBitmap rle8 = decodeBitmap(bitmapFile(6, 2, 8, 1, fourColours, {1, 4, 0, 1}));
    ASSERT_FALSE(rle8);
    EXPECT_EQ(rle8.failure(), reasons::kIndexPastPalette);
    // The first pixel, 3, is still in range, so it is the second that has the row refused.
    const DecodedBitmap plain = decodeBitmap(bitmapFile(2, 1, 8, 0, fourColours, {3, 4, 0, 0}));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.failure(), reasons::kIndexPastPalette);
    // The low nibble of a one-pixel run is never drawn, so it may be anything.
    EXPECT_TRUE(decodeBitmap(bitmapFile(6, 2, 4, 2, fourColours, {1, 0x3F, 0, 1})));
}

// Uncompressed rows: bits packed high first, rows padded to four bytes, bottom first unless
// the height is negative.
TEST(BitmapDecoder, UncompressedRows) {
    const std::vector<Rgb> two = distinctPalette(2);
    const std::vector<Rgb> sixteen = distinctPalette(16);
    const std::vector<Rgb> many = distinctPalette(256);
    // Ten 1-bit pixels fill one byte and the top two bits of the next, then two bytes pad the row
    // to four. Three 4-bit pixels leave the low nibble of their second byte unused: 0x12, 0x30 is
    // 123, and as the bottom row it comes last in the digits. The two 8-bit cases share their
    // bytes and differ in the sign of the height, which swaps the rows.
    const struct {
        const char* name;
        Bytes file;
        std::string_view pixels;
    } cases[] = {
        {"1_bit_across_a_byte", bitmapFile(10, 1, 1, 0, two, {0b10110000, 0b01000000, 0, 0}),
         "1011000001"},
        {"4_bits_odd_width", bitmapFile(3, 2, 4, 0, sixteen, {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}),
         "456123"},
        {"8_bits_bottom_up", bitmapFile(2, 2, 8, 0, many, {1, 2, 0, 0, 3, 4, 0, 0}), "3412"},
        {"8_bits_top_down", bitmapFile(2, -2, 8, 0, many, {1, 2, 0, 0, 3, 4, 0, 0}), "1234"},
        {"core_header", testing::coreBitmapFile(2, 2, 4, sixteen, {0x12, 0, 0, 0, 0x34, 0, 0, 0}),
         "3412"},
    };
    for (const auto& example : cases) {
        const DecodedBitmap decoded = decodeBitmap(example.file);
        ASSERT_TRUE(decoded) << example.name << ": " << decoded.failure();
        EXPECT_EQ(indexDigits(*decoded), example.pixels) << example.name;
    }
    // The loop has already asserted that this same file decodes, so the result is used unchecked.
    // It is decoded again for what the digits don't show: the 12-byte header size, and the
    // palette, whose entries take three bytes after a core header instead of four.
    const DecodedBitmap core =
        decodeBitmap(testing::coreBitmapFile(2, 2, 4, sixteen, {0x12, 0, 0, 0, 0x34, 0, 0, 0}));
    EXPECT_EQ(core->infoHeaderSize, 12u);
    EXPECT_EQ(core->palette, sixteen);
}

TEST(BitmapDecoder, TwentyFourBitsAreRedGreenBlue) {
    // Stored blue, green, red; a row of two pixels is six bytes padded to eight.
    const Bytes rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    const DecodedBitmap decoded = decodeBitmap(bitmapFile(2, 2, 24, 0, {}, rows));
    ASSERT_TRUE(decoded) << decoded.failure();
    // The file's second row is the top one, so it comes first here: its stored 7, 8, 9 turns into
    // 9, 8, 7. The two padding bytes of each row are gone.
    EXPECT_EQ(decoded->pixels, (Bytes{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
    // The pixels hold three colour bytes each instead of an index, so there is no table to report.
    EXPECT_TRUE(decoded->palette.empty());
}

TEST(BitmapDecoder, LaterInfoHeaderVersionsReadLikeTheFirst) {
    // A V5 header: the same first 40 bytes, then 84 bytes of masks, colour space and profile.
    Bytes file = bitmapFile(2, 1, 8, 0, distinctPalette(3), {2, 1, 0, 0});
    // Byte 54 is the end of the 14-byte file header and the 40-byte info header. Inserting there
    // pushes the colour table and the pixels back by 84 bytes.
    file.insert(file.begin() + 54, 84, 0);
    // The insertion makes two fields stale, and both must follow it: the pixel offset at byte 10,
    // now 14 + 124 + 12 = 150 with three palette entries of four bytes, and the info header's own
    // size at byte 14.
    testing::patchU32(file, 10, 14 + 124 + 3 * 4);
    testing::patchU32(file, 14, 124);
    const DecodedBitmap decoded = decodeBitmap(file);
    ASSERT_TRUE(decoded) << decoded.failure();
    EXPECT_EQ(indexDigits(*decoded), "21");
    EXPECT_EQ(decoded->infoHeaderSize, 124u);
}

// A good file with one header field changed, or cut short: each lie has its reason.
TEST(BitmapDecoder, HeaderMalformations) {
    // The base for every case below. Its colour table ends at byte 14 + 40 + 16 * 4 = 118, where
    // the pixel data starts.
    const Bytes good = bitmapFile(6, 2, 4, 2, distinctPalette(16), {6, 0x12, 0, 0, 6, 0x34, 0, 1});
    // If the unpatched file were refused, the cases could fail for a reason that has nothing to do
    // with their patch.
    ASSERT_TRUE(decodeBitmap(good));
    const std::size_t fileSize = good.size();
    struct Patch {
        // Byte offset in the file: 10 is the pixel offset, 14 the info header size, 18 the width,
        // 22 the height, 26 the planes and bit count, 30 the compression and 46 the number of
        // colours.
        std::size_t at;
        // Written as four bytes, so a patch at 26 covers two 16-bit fields and has to restate the
        // one it keeps: 1 | 32 << 16 is one plane with 32 bits.
        std::uint32_t value;
    };
    // Some cases patch a second field to get past another check. The most negative height also
    // turns compression off, since a negative height with run lengths has a reason of its own.
    // Rows of 6 pixels would need 4 bytes each and fit the 8 there are, so the cut-short case
    // widens them to 9 pixels, 8 bytes each, 16 in all. The overflow case would wrap to 1 in a
    // 32-bit product and look tiny.
    const struct {
        const char* name;
        std::vector<Patch> patches;
        // Empty for a patch that the decoder must accept.
        std::string_view reason;
    } cases[] = {
        {"signature", {{0, 0x4D42 ^ 0x2000}}, reasons::kNoSignature},
        {"unknown_info_header", {{14, 41}}, reasons::kUnknownInfoHeader},
        {"info_header_longer_than_the_file", {{14, 124}}, reasons::kHeadersCut},
        {"two_planes", {{26, 2 | 4 << 16}}, reasons::kPlaneCount},
        {"2_bits", {{26, 1 | 2 << 16}}, reasons::kBitCount},
        {"32_bits", {{26, 1 | 32 << 16}}, reasons::kBitCount},
        {"bit_fields_compression", {{30, 3}}, reasons::kUnknownCompression},
        {"huge_compression", {{30, 0x80000002}}, reasons::kUnknownCompression},
        {"rle8_with_4_bits", {{30, 1}}, reasons::kCompressionBits},
        {"rle4_with_8_bits", {{26, 1 | 8 << 16}, {46, 16}}, reasons::kCompressionBits},
        {"zero_width", {{18, 0}}, reasons::kNoWidth},
        {"negative_width", {{18, 0xFFFFFFFA}}, reasons::kNoWidth},
        {"zero_height", {{22, 0}}, reasons::kNoHeight},
        {"top_down_rle", {{22, 0xFFFFFFFE}}, reasons::kTopDownCompressed},
        {"16_million_and_one_pixels", {{18, 4001}, {22, 4000}}, reasons::kTooManyPixels},
        {"sizes_whose_product_overflows",
         {{18, 0x7FFFFFFF}, {22, 0x7FFFFFFF}},
         reasons::kTooManyPixels},
        {"most_negative_height", {{22, 0x80000000}, {30, 0}}, reasons::kTooManyPixels},
        {"colour_table_of_257", {{46, 257}}, reasons::kPaletteTooLarge},
        {"colour_table_of_4_billion", {{46, 0xFFFFFFFF}}, reasons::kPaletteTooLarge},
        {"colour_table_overlaps_the_pixels", {{46, 17}}, reasons::kOffsetInsideHeaders},
        {"offset_inside_the_colour_table", {{10, 100}}, reasons::kOffsetInsideHeaders},
        {"offset_zero", {{10, 0}}, reasons::kOffsetInsideHeaders},
        {"offset_past_the_end",
         {{10, static_cast<std::uint32_t>(fileSize + 1)}},
         reasons::kOffsetPastEnd},
        {"offset_far_past_the_end", {{10, 0xFFFFFFF0}}, reasons::kOffsetPastEnd},
        {"offset_at_the_end", {{10, static_cast<std::uint32_t>(fileSize)}}, {}},
        {"uncompressed_rows_cut_short", {{18, 9}, {30, 0}}, reasons::kPixelDataCut},
    };
    for (const auto& example : cases) {
        // A fresh copy for each case, so that patches don't pile up.
        Bytes file = good;
        for (const Patch& patch : example.patches) {
            testing::patchU32(file, patch.at, patch.value);
        }
        const DecodedBitmap decoded = decodeBitmap(file);
        // An offset equal to the file size leaves an empty stream, which decodes but never reaches
        // an end of bitmap. One byte further is refused.
        if (example.reason.empty()) {
            ASSERT_TRUE(decoded) << example.name << ": " << decoded.failure();
            EXPECT_FALSE(decoded->endOfBitmap) << example.name;
            continue;
        }
        ASSERT_FALSE(decoded) << example.name;
        EXPECT_EQ(decoded.failure(), example.reason) << example.name;
    }

    // Cuts at the edges of the headers: inside the signature, just after it, at the end of the
    // file header, inside the info header's size field (bytes 14 to 17), and one byte short of the
    // full 54.
    for (const std::size_t length : {0, 1, 2, 14, 17, 53}) {
        const DecodedBitmap decoded = decodeBitmap(Bytes(good.begin(), good.begin() + length));
        ASSERT_FALSE(decoded) << length;
        // With fewer than two bytes there is no signature to recognise, so that reason comes
        // before the one for cut headers.
        EXPECT_EQ(decoded.failure(), length < 2 ? reasons::kNoSignature : reasons::kHeadersCut)
            << length;
    }
}

}  // namespace
}  // namespace tavro
