// SPDX-License-Identifier: MIT
#include "browser/list_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tavro {
namespace {

struct BorderCase {
    int page;
    int pages;
    int stored;
    std::uint64_t listed;
    const char* text;
};

TEST(ListPages, BorderText) {
    const BorderCase cases[] = {
        {1, 1, 0, 0, ""},
        {1, 1, 45, 45, ""},
        {2, 3, 100, 100, " PAGE 2 OF 3 "},
        {1, 5, 200, 200, " PAGE 1 OF 5 "},
        {1, 5, 200, 201, " PAGE 1 OF 5, 200 OF 201 "},
        {5, 5, 200, 1234, " PAGE 5 OF 5, 200 OF 1,234 "},
        // A scan fills all five pages before it drops a name, so this form stays a rule only.
        {1, 1, 200, 1234, " 200 OF 1,234 "},
    };
    for (const BorderCase& c : cases) {
        EXPECT_EQ(pageBorderText(c.page, c.pages, c.stored, c.listed), c.text)
            << c.page << " of " << c.pages << ", " << c.stored << " of " << c.listed;
    }
}

}  // namespace
}  // namespace tavro
