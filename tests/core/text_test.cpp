// SPDX-License-Identifier: MIT
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace tavro {
namespace {

// Checks that withThousands puts commas between groups of three digits counted from the right,
// with cases on both sides of the first comma (999, 1,000) and the largest 64-bit value.
TEST(Text, ThousandsCommas) {
    const std::pair<std::uint64_t, const char*> numbers[] = {
        {0, "0"},
        {201, "201"},
        {999, "999"},
        {1000, "1,000"},
        {1234, "1,234"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const auto& [number, text] : numbers) {
        EXPECT_EQ(withThousands(number), text) << number;
    }
}

}  // namespace
}  // namespace tavro
