// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "core/program_state.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"

namespace tavro {

// The picture `name` of the folder being browsed, full screen: rows 1 to 24 hold it as block
// characters in the console's colours, row 25 the facts. Waits for one key, left in
// state.lastKey; the caller draws the browser again.
void picturePreview(ProgramState& state, Console& console, const CommandShell& shell,
                    std::string_view name);

}  // namespace tavro
