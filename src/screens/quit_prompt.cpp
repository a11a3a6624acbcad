// SPDX-License-Identifier: MIT
#include "screens/quit_prompt.hpp"

#include "core/messages.hpp"

namespace tavro {

Ending quitPrompt(ProgramState& state, Console& console) {
    console.moveTo(18, 30);
    // No colours of its own: the prompt takes whatever the caller left in effect.
    console.writeLine(messages::kPressAnyKey);
    state.lastKey = console.waitKey();
    console.clearScreen();
    // The cleared screen is the last thing shown; nothing else reads a key to push it out.
    console.flush();
    return Ending{.exitStatus = 0, .failure = std::nullopt};
}

}  // namespace tavro
