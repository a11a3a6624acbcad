// SPDX-License-Identifier: MIT
#pragma once

#include "core/program_state.hpp"
#include "core/stage.hpp"
#include "platform/console/console.hpp"

namespace tavro {

// The program's one regular ending: "<PRESS ANY KEY>" at row 18, column 30 in the colours in
// effect, one key, a cleared screen. Gives the ending (exit status 0).
Ending quitPrompt(ProgramState& state, Console& console);

}  // namespace tavro
