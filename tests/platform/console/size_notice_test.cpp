// SPDX-License-Identifier: MIT
#include "platform/console/size_notice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

using Lines = std::vector<std::string>;

TEST(SizeNotice, SaysTheSizeNeededTheSizeThereAndTheWayOut) {
    EXPECT_EQ(sizeNoticeLines(80, 24),
              (Lines{"TAVRO needs a terminal of at least 80 x 25", "This one is 80 x 24.",
                     "Make it larger, or press Esc, F3, Ctrl-C or q to leave."}));
    EXPECT_EQ(sizeNoticeLines(132, 12)[1], "This one is 132 x 12.");
}

// Wrapped at blanks to a narrow terminal, a word wider than it cut, and as many lines as fit.
TEST(SizeNotice, FitsASmallerTerminal) {
    EXPECT_EQ(sizeNoticeLines(30, 10),
              (Lines{"TAVRO needs a terminal of at", "least 80 x 25", "This one is 30 x 10.",
                     "Make it larger, or press Esc,", "F3, Ctrl-C or q to leave."}));
    EXPECT_EQ(sizeNoticeLines(30, 2), (Lines{"TAVRO needs a terminal of at", "least 80 x 25"}));
    for (const std::string& line : sizeNoticeLines(4, 40)) {
        EXPECT_LE(line.size(), 4u) << line;
    }
    EXPECT_TRUE(sizeNoticeLines(0, 0).empty());
}

}  // namespace
}  // namespace tavro
