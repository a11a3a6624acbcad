// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console_backend.hpp"

namespace tavro {

// The exact 80x25 text console: cells, a cursor and current colours, with the DOS rules for
// writing, line ends and scrolling. Rows and columns count from 1.
class Console {
  public:
    explicit Console(ConsoleBackend& backend);

    void clearScreen();
    void moveTo(std::optional<int> row, std::optional<int> column);
    void setColors(int foreground, std::optional<int> background = std::nullopt);
    void write(std::string_view text);
    void writeLine(std::string_view text);

    // "" when no key is waiting; never waits.
    std::string pollKey();
    // A key that was typed ahead and is already read from the terminal, or ""; what pollKey
    // gives whenever there is one, but never reads the terminal.
    std::string heldKey();
    // The program's one key wait: blocks in the back end, never spins. Work handed to
    // `onceShown` runs first, after the screen went out.
    std::string waitKey();
    // Runs `work` at the next key wait, once the screen is on the terminal: for clean-up that
    // the user need not wait for.
    void onceShown(std::function<void()> work) { onceShown_.push_back(std::move(work)); }
    void discardTypedAhead();
    void beep();

    // Pushes pending changes to the back end; done before every key read, beep and command.
    void flush();

    int cursorRow() const { return row_; }
    // 81 when the cursor is held past the end of the row.
    int cursorColumn() const { return column_; }
    int foreground() const { return foreground_; }
    int background() const { return background_; }
    const Cell& cell(int row, int column) const;
    const ScreenCells& cells() const { return cells_; }

  private:
    void endLine();
    void put(std::uint8_t character);

    ConsoleBackend& backend_;
    ScreenCells cells_{};
    int row_ = 1;
    int column_ = 1;
    int foreground_ = 7;
    int background_ = 0;
    bool dirty_ = true;
    std::vector<std::function<void()>> onceShown_;
};

}  // namespace tavro
