// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavro {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One character cell: a code page 437 byte with a DOS foreground (0-15) and background (0-7).
struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    bool operator==(const Cell&) const = default;
};

// Row-major, row 1 column 1 at index 0.
using ScreenCells = std::array<Cell, kScreenRows * kScreenColumns>;

// The seam between the cell model and whatever shows it. Only the terminal back end knows
// about ncurses; tests use the headless one.
class ConsoleBackend {
  public:
    virtual ~ConsoleBackend() = default;

    // Mirror the cells to the device. Called only when something changed.
    virtual void present(const ScreenCells& cells) = 0;

    // The oldest waiting key text, or "" when none is waiting. Never blocks for a key.
    virtual std::string pollKey() = 0;

    // The oldest key already read from the device and decoded, or "" when there is none. Never
    // reads the device: far cheaper than pollKey, for a caller that asks very often.
    virtual std::string heldKey() = 0;

    // Blocks until a key arrives and returns its key text (never ""). Resizes and signals are
    // dealt with inside; they are never delivered as keys.
    virtual std::string waitKey() = 0;

    // Drops every key typed ahead.
    virtual void discardKeys() = 0;

    virtual void beep() = 0;
};

}  // namespace tavro
