// SPDX-License-Identifier: MIT
#pragma once

#include "core/program_state.hpp"
#include "platform/console/console.hpp"

namespace tavro {

// The fixed information page in bright white on black; returns after one key, which it leaves
// in state.lastKey. The cursor then stands at row 24, column 1.
void infoPage(ProgramState& state, Console& console);

}  // namespace tavro
