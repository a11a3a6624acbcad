// SPDX-License-Identifier: MIT
// Drives the console with arbitrary moves, colours, writes and clears, and checks its geometry
// after every step.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "platform/console/console.hpp"
#include "support/headless_backend.hpp"

namespace {

using BottomRow = std::array<tavro::Cell, tavro::kScreenColumns>;

// Copies the bottom row cell by cell; console columns count from 1 and the array from 0. The
// result is a copy, so one taken earlier keeps its contents while the console changes and can be
// compared with the row later.
BottomRow bottomRow(const tavro::Console& console) {
    BottomRow row;
    for (int column = 1; column <= tavro::kScreenColumns; ++column) {
        row[static_cast<std::size_t>(column - 1)] = console.cell(tavro::kScreenRows, column);
    }
    return row;
}

// ConsumeEnum draws from 0 to kMaxValue, so kMaxValue must stay equal to the last operation, or
// those after it would not be tried.
enum class Operation { MoveTo, SetColors, Write, WriteLine, ClearScreen, Flush, kMaxValue = Flush };

// One bool from the input decides whether there is a value at all; if so, it lies from low to
// high, both included. An empty result stands for an argument left out, which the checks expect to
// keep the current setting.
template <typename T>
std::optional<T> maybe(FuzzedDataProvider& input, T low, T high) {
    if (!input.ConsumeBool()) {
        return std::nullopt;
    }
    return input.ConsumeIntegralInRange<T>(low, high);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    tavro::HeadlessBackend backend;
    tavro::Console console(backend);
    BottomRow shadow = bottomRow(console);

    // Every turn uses up at least the byte that picks the operation, so the loop ends. If the
    // input runs out within a turn, the provider hands back default values and the operation still
    // runs.
    while (input.remaining_bytes() > 0) {
        // Taken before the operation, because the checks after it depend on where the cursor
        // started.
        const int startRow = console.cursorRow();
        const Operation operation = input.ConsumeEnum<Operation>();
        switch (operation) {
            case Operation::MoveTo: {
                const std::optional<int> row = maybe(input, 1, tavro::kScreenRows);
                const std::optional<int> column = maybe(input, 1, tavro::kScreenColumns);
                const int columnBefore = console.cursorColumn();
                console.moveTo(row, column);
                FUZZ_CHECK(console.cursorRow() == row.value_or(startRow));
                // Without a column the cursor must stay where it was, even when that is one past
                // the last column after a write.
                FUZZ_CHECK(console.cursorColumn() == column.value_or(columnBefore));
                break;
            }
            case Operation::SetColors: {
                const int foreground = input.ConsumeIntegralInRange(0, 15);
                // Backgrounds go up to 7 and foregrounds up to 15, the same limits the final check
                // sets for the cells.
                const std::optional<int> background = maybe(input, 0, 7);
                const int backgroundBefore = console.background();
                console.setColors(foreground, background);
                FUZZ_CHECK(console.foreground() == foreground);
                FUZZ_CHECK(console.background() == background.value_or(backgroundBefore));
                break;
            }
            case Operation::Write:
            case Operation::WriteLine: {
                // Up to a little more than a row, so texts both fit and wrap.
                const std::string text =
                    input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 90));
                if (operation == Operation::Write) {
                    console.write(text);
                } else {
                    console.writeLine(text);
                    FUZZ_CHECK(console.cursorColumn() == 1);
                }
                break;
            }
            case Operation::ClearScreen:
                console.clearScreen();
                FUZZ_CHECK(console.cursorRow() == 1 && console.cursorColumn() == 1);
                break;
            case Operation::Flush:
                console.flush();
                // Whatever the change tracking skipped, the device must show the cells.
                FUZZ_CHECK(backend.presented() == console.cells());
                break;
        }

        FUZZ_CHECK(console.cursorRow() >= 1 && console.cursorRow() <= tavro::kScreenRows);
        // One past the last column is allowed here, though moves in this loop only ask for columns
        // within the row.
        FUZZ_CHECK(console.cursorColumn() >= 1 &&
                   console.cursorColumn() <= tavro::kScreenColumns + 1);
        // Scrolling never moves row 25: only a write that starts there or a clear changes it,
        // and nothing brings the cursor down to it but a move.
        const BottomRow bottom = bottomRow(console);
        // A write that starts on row 24, for example, gives false here, so the bottom row must
        // come out unchanged however far the text wraps.
        const bool mayChangeBottom =
            operation == Operation::ClearScreen ||
            (startRow == tavro::kScreenRows &&
             (operation == Operation::Write || operation == Operation::WriteLine));
        if (!mayChangeBottom) {
            FUZZ_CHECK(bottom == shadow);
        }
        // Text that starts above the bottom row must also end above it, scrolling if it needs
        // room. Moves are left out because they may go to the bottom row directly.
        if (startRow < tavro::kScreenRows && operation != Operation::MoveTo) {
            FUZZ_CHECK(console.cursorRow() < tavro::kScreenRows);
        }
        // Updated even after a permitted change, so the next turn compares with the row as it now
        // stands.
        shadow = bottom;
    }
    // Looks at the cells left at the end, which for empty input are those of a new console.
    FUZZ_CHECK(std::all_of(
        console.cells().begin(), console.cells().end(),
        [](const tavro::Cell& cell) { return cell.foreground <= 15 && cell.background <= 7; }));
    return 0;
}
