// SPDX-License-Identifier: MIT
#include "browser/display_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tavro {
namespace {

TEST(DisplayText, KindDecidesTheForm) {
    const std::pair<std::string, std::string> cases[] = {
        {".", ".<DIR>"},
        {"..", "..<DIR>"},
        {"ARCHIVE.OLD", "ARCHIVE.OLD<DIR>"},
        {"SUNSET.RLE", "SUNSET"},
        {"LONGNAME.RLE", "LONGNAME"},
        {"SCENES.RLE", "SCENES"},  // a directory on disk, a picture by its name
        {"MYRLE", "M"},
        {"XRLE", ""},
        {"RLE", ""},
        {"SET.rle", "SET.rle<DIR>"},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(displayText(name), shown) << name;
    }
}

}  // namespace
}  // namespace tavro
