// SPDX-License-Identifier: MIT
#include "platform/console/console.hpp"

#include <algorithm>
#include <cassert>

namespace tavro {

namespace {

// Keeps a text screen in memory and hands it to a back end only when something changed. Writing,
// clearing and scrolling edit the cells and set a dirty flag; flush presents the cells and clears
// it. Reading keys and beeping flush first, so the user sees the current screen before the program
// reacts or waits. Positions count from 1, and this function turns them into an index, so a cursor
// resting past the last column must be wrapped before it gets here.
std::size_t indexOf(int row, int column) {
    assert(row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns);
    return static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1));
}

}  // namespace

Console::Console(ConsoleBackend& backend) : backend_(backend) {}

void Console::clearScreen() {
    const Cell blank{' ', static_cast<std::uint8_t>(foreground_),
                     static_cast<std::uint8_t>(background_)};
    // A screen already blank in the current colours stays undirtied, but the cursor still goes
    // home.
    if (std::any_of(cells_.begin(), cells_.end(),
                    [&](const Cell& cell) { return cell != blank; })) {
        cells_.fill(blank);
        dirty_ = true;
    }
    row_ = 1;
    column_ = 1;
}

// An absent coordinate keeps its present value.
void Console::moveTo(std::optional<int> row, std::optional<int> column) {
    if (row) {
        assert(*row >= 1 && *row <= kScreenRows);
        row_ = *row;
    }
    if (column) {
        assert(*column >= 1 && *column <= kScreenColumns);
        column_ = *column;
    }
}

// Affects only cells written, cleared or scrolled in later; those on the screen keep their
// colours.
void Console::setColors(int foreground, std::optional<int> background) {
    assert(foreground >= 0 && foreground <= 15);
    foreground_ = foreground;
    if (background) {
        assert(*background >= 0 && *background <= 7);
        background_ = *background;
    }
}

// The room left is 81 - column: at column 77 four characters fit and a fifth moves the whole text
// down. A text longer than a row starts in column 1 and is wrapped by put.
void Console::write(std::string_view text) {
    // A text that does not fit in the rest of the row starts on the next one, unless it
    // already starts in column 1.
    if (static_cast<int>(text.size()) > 81 - column_ && column_ != 1) {
        endLine();
    }
    for (char character : text) {
        put(static_cast<std::uint8_t>(character));
    }
}

void Console::writeLine(std::string_view text) {
    write(text);
    endLine();
}

void Console::put(std::uint8_t character) {
    // The cursor rests past column 80 until the next character needs the row.
    if (column_ > kScreenColumns) {
        endLine();
    }
    const Cell written{character, static_cast<std::uint8_t>(foreground_),
                       static_cast<std::uint8_t>(background_)};
    Cell& target = cells_[indexOf(row_, column_)];
    // Redrawing what is already there (the panel on every pass) costs the back end nothing.
    if (target != written) {
        target = written;
        dirty_ = true;
    }
    ++column_;
}

void Console::endLine() {
    column_ = 1;
    if (row_ < kScreenRows - 1) {
        ++row_;
        return;
    }
    // Rows 1 to 24 scroll; row 25 never moves.
    auto rowStart = [this](int row) { return cells_.begin() + indexOf(row, 1); };
    // Rows 2 to 24 move to 1 to 23. Copying forwards suits this overlap, because each cell is read
    // before it is overwritten.
    std::copy(rowStart(2), rowStart(kScreenRows), rowStart(1));
    std::fill(
        rowStart(kScreenRows - 1), rowStart(kScreenRows),
        Cell{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)});
    // A line ended on row 25 also lands here, so the cursor leaves that row for row 24.
    row_ = kScreenRows - 1;
    dirty_ = true;
}

const Cell& Console::cell(int row, int column) const {
    return cells_[indexOf(row, column)];
}

void Console::flush() {
    if (dirty_) {
        backend_.present(cells_);
        dirty_ = false;
    }
}

std::string Console::pollKey() {
    flush();
    return backend_.pollKey();
}

std::string Console::heldKey() {
    flush();
    return backend_.heldKey();
}

std::string Console::waitKey() {
    flush();
    std::vector<std::function<void()>> work;
    // Swapping the list out first makes each step run once, and leaves a step free to queue more
    // work for a later wait without disturbing this loop.
    work.swap(onceShown_);
    for (const std::function<void()>& step : work) {
        step();
    }
    return backend_.waitKey();
}

void Console::discardTypedAhead() {
    backend_.discardKeys();
}

void Console::beep() {
    flush();
    backend_.beep();
}

}  // namespace tavro
