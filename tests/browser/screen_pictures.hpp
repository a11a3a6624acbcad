// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/console/console.hpp"
#include "support/headless_backend.hpp"

namespace tavro::testing {

// The presented screen as text, without the empty rows at the bottom.
inline std::string shownText(const HeadlessBackend& backend) {
    std::string text = screenText(backend.presented());
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
}

// The code page 437 bytes of `length` cells from (row, column).
inline std::string cellsText(const ScreenCells& cells, int row, int column, int length) {
    std::string text;
    for (int offset = 0; offset < length; ++offset) {
        text += static_cast<char>(
            cells[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1 + offset)]
                .character);
    }
    return text;
}

}  // namespace tavro::testing
