// SPDX-License-Identifier: MIT
#include "platform/console/codepage437.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(CodePage437, FrameCharactersAndRoundTrip) {
    EXPECT_EQ(utf8FromCp437(201), "╔");
    EXPECT_EQ(utf8FromCp437(187), "╗");
    EXPECT_EQ(utf8FromCp437(200), "╚");
    EXPECT_EQ(utf8FromCp437(188), "╝");
    EXPECT_EQ(utf8FromCp437(205), "═");
    EXPECT_EQ(utf8FromCp437(186), "║");
    EXPECT_EQ(cp437FromUnicode(U' '), 32);
    for (int code = 1; code < 256; ++code) {
        EXPECT_EQ(cp437FromUnicode(unicodeFromCp437(static_cast<std::uint8_t>(code))), code)
            << "code " << code;
    }
    EXPECT_FALSE(cp437FromUnicode(U'\u4E2D').has_value());
}

// The terminal test harness reads characters outside the code page too, up to four bytes long.
TEST(CodePage437, Utf8OfEachLength) {
    EXPECT_EQ(utf8FromUnicode(U'A'), "A");
    EXPECT_EQ(utf8FromUnicode(U'\u00E9'), "\xC3\xA9");
    EXPECT_EQ(utf8FromUnicode(U'\u2554'), "\xE2\x95\x94");
    EXPECT_EQ(utf8FromUnicode(U'\U0001F600'), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace tavro
