// SPDX-License-Identifier: MIT
#include "core/dos_names.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

struct ShortNameCase {
    const char* name;
    bool valid;
};

TEST(DosNames, ShortNameValidity) {
    const ShortNameCase cases[] = {
        {"COMMAND.COM", true}, {"a", true},      {"ABCDEFGH.IJK", true}, {"ABCDEFGHI", false},
        {"A.BCDE", false},     {"A.B.C", false}, {"A.", false},          {".A", false},
        {"A B", false},        {"A;B", false},   {"A+B", false},         {"", false},
        {"\xc3\xa9", false},   {"x~1", true},
    };
    for (const ShortNameCase& c : cases) {
        EXPECT_EQ(isShortName(c.name), c.valid) << c.name;
    }
}

TEST(DosNames, UpperAsciiFoldsOnlyAsciiLetters) {
    EXPECT_EQ(upperAscii("sunset.rle"), "SUNSET.RLE");
    EXPECT_EQ(upperAscii("a~1{z}@`"), "A~1{Z}@`");
    // Code page 437's accented letters stay as they are, as DOS leaves them.
    EXPECT_EQ(upperAscii("\x82t\xe9"), "\x82T\xe9");
}

}  // namespace
}  // namespace tavro
