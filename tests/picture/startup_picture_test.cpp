// SPDX-License-Identifier: MIT
#include "picture/startup_picture.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "picture/picture_reasons.hpp"
#include "support/bitmap_files.hpp"
#include "support/failure_of.hpp"

namespace tavro {
namespace {

using testing::bitmapFile;
using testing::Bytes;
using testing::distinctPalette;
namespace reasons = picture_reasons;

// A flat 640 x 480 RLE4 stream: each row three runs and an end of line.
Bytes flatRle4Rows(bool endOfBitmap = true) {
    // A run's count is one byte, so 640 pixels need three runs: 255 + 255 + 130. The byte 0x11
    // holds two pixels of colour 1, and 0, 0 ends the line. At 8 bytes a row, the 480 rows take
    // 3,840 bytes.
    Bytes stream;
    for (int row = 0; row < 480; ++row) {
        stream.insert(stream.end(), {255, 0x11, 255, 0x11, 130, 0x11, 0, 0});
    }
    // Without the marker the stream still paints each row in full, so a complaint about it can
    // come only from the missing 0, 1.
    if (endOfBitmap) {
        stream.insert(stream.end(), {0, 1});
    }
    return stream;
}

// The same file with a V4 info header: the decoder reads it, but the start-up code reads only
// the 40-byte header and would take the masks that follow for the colour table.
Bytes laterInfoHeader(Bytes file) {
    file.insert(file.begin() + 54, 108 - 40, 0);
    testing::patchU32(file, 2, static_cast<std::uint32_t>(file.size()));
    const std::uint32_t pixelsAt = file[10] | file[11] << 8 | file[12] << 16 | file[13] << 24;
    testing::patchU32(file, 10, pixelsAt + (108 - 40));
    testing::patchU32(file, 14, 108);
    return file;
}

TEST(StartupPicture, EachRequirementHasItsReason) {
    const Bytes rows = flatRle4Rows();
    const Bytes plainRows(320 * 480, 0x11);
    const Bytes good = bitmapFile(640, 480, 4, 2, distinctPalette(16), rows);
    const struct {
        const char* name;
        Bytes file;
        std::optional<std::string> reason;
    } cases[] = {
        {"good", good, std::nullopt},
        {"fewer_colours_are_fine", bitmapFile(640, 480, 4, 2, distinctPalette(2), rows),
         std::nullopt},
        {"does_not_decode", Bytes(good.begin(), good.begin() + 201),
         std::string(reasons::kPixelDataCut)},
        {"not_a_bitmap", Bytes{'G', 'I', 'F', '8'}, std::string(reasons::kNoSignature)},
        {"core_header", testing::coreBitmapFile(640, 480, 4, distinctPalette(16), plainRows),
         "the info header is 12 bytes, not 40"},
        {"later_info_header", laterInfoHeader(good), "the info header is 108 bytes, not 40"},
        {"other_size", bitmapFile(320, 200, 4, 2, distinctPalette(16), {0, 1}),
         "the picture is 320 x 200, not 640 x 480"},
        {"rle8", bitmapFile(640, 480, 8, 1, distinctPalette(16), {0, 1}),
         "the picture has 8 bits per pixel, not 4"},
        {"uncompressed", bitmapFile(640, 480, 4, 0, distinctPalette(16), plainRows),
         "the picture is uncompressed, not RLE4"},
        {"colour_table_of_17", bitmapFile(640, 480, 4, 2, distinctPalette(17), rows),
         "the colour table has 17 entries, not at most 16"},
        // The rows after an early end of bitmap hold index 0, as the decoder's table shows; the
        // stream still ends cleanly, so the picture is fit to show.
        {"early_end_of_bitmap_is_clean",
         bitmapFile(640, 480, 4, 2, distinctPalette(16), {255, 0x11, 0, 1}), std::nullopt},
        {"no_end_of_bitmap", bitmapFile(640, 480, 4, 2, distinctPalette(16), flatRle4Rows(false)),
         std::string(reasons::kNoEndOfBitmap)},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(testing::failureOf(
                      checkStartupPicture(decodeBitmap(example.file), example.file.size(), 60'000)),
                  example.reason)
            << example.name;
    }
}

TEST(StartupPicture, BudgetNamesBothNumbers) {
    const Bytes file = bitmapFile(640, 480, 4, 2, distinctPalette(16), flatRle4Rows());
    const DecodedBitmap decoded = decodeBitmap(file);
    // The check weighs the file's size as given, not the bytes it decoded.
    EXPECT_EQ(testing::failureOf(checkStartupPicture(decoded, 70'123, 59'000)),
              "the picture is 70,123 bytes; at most 59,000 fit");
    EXPECT_EQ(testing::failureOf(checkStartupPicture(decoded, 59'000, 59'000)), std::nullopt);
    EXPECT_EQ(testing::failureOf(checkStartupPicture(decoded, 1, 0)),
              "the picture is 1 bytes; at most 0 fit");
}

TEST(StartupPicture, BudgetIsWhatTheOtherTwoFilesLeave) {
    // The two sizes are added and taken from 65,279: 59 + 63 = 122, which leaves 65,157.
    EXPECT_EQ(startupPictureBudget(59, 63), 65'279u - 122u);
    // 65,000 + 279 uses up the room exactly. In the next case the files are 21 bytes over, and the
    // result must stop at zero, as an unsigned subtraction would wrap round to a huge budget.
    EXPECT_EQ(startupPictureBudget(65'000, 279), 0u);
    EXPECT_EQ(startupPictureBudget(65'000, 300), 0u);
}

TEST(StartupPicture, ThousandsAreGroupedByCommas) {
    // 999 and 100,000 guard against a comma in front of the first digit, 1,000 against lost inner
    // zeros, and 1,234,567 needs two commas.
    const std::pair<std::uintmax_t, std::string> cases[] = {
        {0, "0"},           {999, "999"},         {1'000, "1,000"},
        {65'279, "65,279"}, {100'000, "100,000"}, {1'234'567, "1,234,567"},
    };
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(withThousands(number), text);
    }
}

// The demo drive's pictures are good start-up pictures within what its WIN.CNF and VGALOGO.LGO
// leave, except the one that is wrong on purpose.
TEST(StartupPicture, DemoPictures) {
    const std::filesystem::path demo = TAVRO_DEMO_FOLDER;
    const std::uintmax_t budget =
        startupPictureBudget(std::filesystem::file_size(demo / "C/WINDOWS/SYSTEM/WIN.CNF"),
                             std::filesystem::file_size(demo / "C/WINDOWS/SYSTEM/VGALOGO.LGO"));
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"SUNSET.RLE", std::nullopt},
        {"WAVES.RLE", std::nullopt},
        {"MORE/CASTLE.RLE", std::nullopt},
        {"WRONG.RLE", "the picture has 8 bits per pixel, not 4"},
    };
    for (const auto& [name, reason] : cases) {
        const std::filesystem::path path = demo / "C/PICS" / name;
        std::ifstream in(path, std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(testing::failureOf(checkStartupPicture(decodeBitmap(file), file.size(), budget)),
                  reason)
            << name;
        // Well under the budget, not just under it.
        EXPECT_LT(file.size(), budget / 2) << name;
    }
}

}  // namespace
}  // namespace tavro
