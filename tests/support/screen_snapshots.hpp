// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/console/console.hpp"
#include "support/headless_backend.hpp"

namespace tavro::testing {

// A whole screen, text and colours, as screenText and screenColors give it.
struct Snapshot {
    std::string text;
    std::string colors;
};

// Keys in two scripts: `waitKeys` answer the key waits one by one, `pollKeys` are what the
// keyboard polls find typed ahead (none when empty), at the terminal until a poll reads it, as
// HeadlessBackend has it. Keeps the screen as it stood at every key wait, which is what the user
// saw.
class SnapshotBackend : public HeadlessBackend {
  public:
    explicit SnapshotBackend(std::vector<std::string> waitKeys,
                             std::vector<std::string> pollKeys = {})
        : waitKeys_(waitKeys.begin(), waitKeys.end()) {
        for (std::string& key : pollKeys) {
            pushKey(std::move(key));
        }
    }

    std::string waitKey() override {
        atKeyWaits.push_back({screenText(presented()), screenColors(presented())});
        if (waitKeys_.empty()) {
            throw KeyScriptExhausted();
        }
        return take(waitKeys_);
    }

    // Only keys typed ahead are dropped; the wait script stands for keys typed later.
    void discardKeys() override { HeadlessBackend::discardKeys(); }

    std::size_t waitKeysLeft() const { return waitKeys_.size(); }

    std::vector<Snapshot> atKeyWaits;

  private:
    static std::string take(std::deque<std::string>& keys) {
        if (keys.empty()) {
            return "";
        }
        std::string key = std::move(keys.front());
        keys.pop_front();
        return key;
    }

    std::deque<std::string> waitKeys_;
};

// An expected colour picture: every cell `foreground` on `background`, then painted runs.
class ColourPicture {
  public:
    ColourPicture(int foreground, int background) {
        for (int row = 1; row <= kScreenRows; ++row) {
            paint(row, 1, kScreenColumns, foreground, background);
        }
    }

    void paint(int row, int column, int length, int foreground, int background) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string& cells = rows_[static_cast<std::size_t>(row - 1)];
        cells.resize(kScreenColumns * 2, ' ');
        for (int offset = 0; offset < length; ++offset) {
            const auto at = static_cast<std::size_t>((column - 1 + offset) * 2);
            cells[at] = kHex[foreground];
            cells[at + 1] = kHex[background];
        }
    }

    std::string text() const {
        std::string text;
        for (const std::string& row : rows_) {
            text += row + '\n';
        }
        text.pop_back();
        return text;
    }

  private:
    std::string rows_[kScreenRows];
};

// 25 rows of expected text from the rows given (rows after them are empty).
inline std::string screenOf(const std::vector<std::string>& rows) {
    std::string text;
    for (int row = 0; row < kScreenRows; ++row) {
        if (row < static_cast<int>(rows.size())) {
            text += rows[static_cast<std::size_t>(row)];
        }
        if (row + 1 < kScreenRows) {
            text += '\n';
        }
    }
    return text;
}

}  // namespace tavro::testing
