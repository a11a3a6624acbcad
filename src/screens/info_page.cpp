// SPDX-License-Identifier: MIT
#include "screens/info_page.hpp"

#include <optional>

#include "core/colours.hpp"
#include "core/messages.hpp"

namespace tavro {

// Clears the screen, writes a fixed table of lines, moving the cursor only for those that carry a
// column, and waits for one key, kept in the state.
void infoPage(ProgramState& state, Console& console) {
    console.clearScreen();
    console.setColors(colours::kPageText, colours::kPageBackground);
    for (const messages::PageLine& line : messages::kInfoPage) {
        if (line.column) {
            console.moveTo(std::nullopt, line.column);
        }
        console.writeLine(line.text);
    }
    state.lastKey = console.waitKey();
}

}  // namespace tavro
