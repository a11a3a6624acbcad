/*
 * Checks that code page 437 gives the double-line frame characters as UTF-8, that codes 1 to 255
 * survive the way to Unicode and back, and that a character outside the page has no code.
 */
#include "platform/codepage437.hpp"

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
    // Coming back to the same number also proves that no two of these codes share a Unicode
    // character. Code 0 is not tried.
    for (int code = 1; code < 256; ++code) {
        EXPECT_EQ(cp437FromUnicode(unicodeFromCp437(static_cast<std::uint8_t>(code))), code)
            << "code " << code;
    }
    EXPECT_FALSE(cp437FromUnicode(U'\u4E2D').has_value());
}

}  // namespace
}  // namespace tavro
