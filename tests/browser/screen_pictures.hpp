#pragma once

#include <array>
#include <string>

#include "platform/console.hpp"
#include "platform/headless_backend.hpp"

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

// An expected colour picture painted from the rules of a screen, in the digits screenColors
// gives. Starts as a cleared screen of a fresh console: light grey on black.
class ColourPicture {
  public:
    ColourPicture() {
        for (std::string& row : rows_) {
            for (int column = 0; column < kScreenColumns; ++column) {
                row += "70";
            }
        }
    }

    void paint(int row, int column, int length, int foreground, int background) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int offset = 0; offset < length; ++offset) {
            std::string& cells = rows_[static_cast<std::size_t>(row - 1)];
            const auto at = static_cast<std::size_t>((column - 1 + offset) * 2);
            cells[at] = kHex[foreground];
            cells[at + 1] = kHex[background];
        }
    }

    std::string text() const {
        std::string text;
        for (const std::string& row : rows_) {
            text += row;
            text += '\n';
        }
        text.pop_back();
        return text;
    }

  private:
    std::array<std::string, kScreenRows> rows_;
};

}  // namespace tavro::testing
