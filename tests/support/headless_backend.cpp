// SPDX-License-Identifier: MIT
#include "support/headless_backend.hpp"

#include "platform/console/codepage437.hpp"

namespace tavro {

// Scripted keys pass from keys_ to held_ in one batch per terminal read, then leave held_ one at a
// time in order. Keys in later_ join keys_ once the read count reaches their number. Presenting
// keeps only the newest screen, which the free functions turn into text for comparison.
HeadlessBackend::HeadlessBackend(std::vector<std::string> keys) : keys_(keys.begin(), keys.end()) {}

void HeadlessBackend::present(const ScreenCells& cells) {
    presented_ = cells;
    ++presents_;
}

std::string HeadlessBackend::pollKey() {
    if (held_.empty()) {
        ++terminalReads_;
        held_.insert(held_.end(), std::make_move_iterator(keys_.begin()),
                     std::make_move_iterator(keys_.end()));
        // Cleared before the pass below, which would otherwise lose the keys it adds.
        keys_.clear();
        // What arrives after this read waits for the next one.
        std::erase_if(later_, [&](LaterKey& key) {
            // A key with reads 2 stays put at the first read, joins keys_ during the second and
            // can be returned from the third.
            if (key.reads > terminalReads_) {
                return false;
            }
            keys_.push_back(std::move(key.keyText));
            return true;
        });
    }
    return heldKey();
}

std::string HeadlessBackend::heldKey() {
    if (held_.empty()) {
        return "";
    }
    std::string key = std::move(held_.front());
    held_.pop_front();
    return key;
}

std::string HeadlessBackend::waitKey() {
    // Keys still in later_ do not count: a wait with only those left throws.
    if (keys_.empty() && held_.empty()) {
        throw KeyScriptExhausted();
    }
    return pollKey();
}

std::string rowText(const ScreenCells& cells, int row) {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) {
        // Rows and columns count from 1: row 2, column 1 is cell 80.
        text += utf8FromCp437(
            cells[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)].character);
    }
    return text;
}

std::string screenText(const ScreenCells& cells) {
    std::string text;
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string line = rowText(cells, row);
        // On a blank row npos + 1 wraps to 0, so the whole line goes.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        if (row < kScreenRows) {
            text += '\n';
        }
    }
    return text;
}

std::string screenColors(const ScreenCells& cells) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell& cell =
                cells[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
            text += kHex[cell.foreground & 15];
            text += kHex[cell.background & 15];
        }
        if (row < kScreenRows) {
            text += '\n';
        }
    }
    return text;
}

}  // namespace tavro
