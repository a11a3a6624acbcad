// SPDX-License-Identifier: MIT
#include "actions/drive_change.hpp"

#include <string>

#include "core/messages.hpp"
#include "core/text.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"

namespace tavro {

StageOutcome changeDrive(ProgramState& state, Services& services) {
    Console& console = services.console;
    for (;;) {
        console.clearScreen();
        console.writeLine(messages::kNewDrive);
        state.lastKey = console.waitKey();
        if (isDriveLetterKey(state.lastKey)) {
            break;
        }
        console.beep();
    }
    // The letter keeps its case; a drive with nothing behind it leaves the current one in place
    // and the scan simply lists that one again.
    Expected<CommandOutcome> outcome = services.shell.run(state.lastKey + ":");
    if (!outcome) {
        return Ending::failed(outcome.failure());
    }
    return Stage::Scan;
}

}  // namespace tavro
