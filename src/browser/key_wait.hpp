// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "core/program_state.hpp"
#include "platform/console/console.hpp"

namespace tavro {

// The drawing and the waiting of the Select stage: the entry under the cursor is highlighted
// while one key is awaited, then drawn as before. Returns the key.
std::string keyOnHighlight(const ProgramState& state, Console& console);

}  // namespace tavro
