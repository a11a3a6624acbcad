// SPDX-License-Identifier: MIT
#pragma once

#include "core/program_state.hpp"
#include "core/stage.hpp"
#include "platform/console/console.hpp"

namespace tavro {

enum class Look { Normal, Highlighted };

// Sets the colours of entry `number`'s look for its kind, as drawEntry draws it.
void setEntryColors(const ProgramState& state, Console& console, int number, Look look);

// Draws entry `number`'s display text at (row, column) in the look for its kind, then ends the
// line.
void drawEntry(const ProgramState& state, Console& console, int number, int row, int column,
               Look look);

// The Redraw stage: the whole browser screen; puts the cursor on entry 1. Gives Panel.
Stage redraw(ProgramState& state, Console& console);

// The Panel stage: the fixed PREVIEW panel. Gives Select.
Stage panel(Console& console);

}  // namespace tavro
