#include "actions/drive_change.hpp"

#include <string>

#include "platform/dos/command_shell.hpp"
#include "platform/console/console.hpp"

namespace tavro {

namespace {

bool isDriveLetter(const std::string& key) {
    if (key.size() != 1) {
        return false;
    }
    const char letter = key[0];
    return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
}

}  // namespace

StageOutcome driveChange(ProgramState& state, Services& services) {
    Console& console = services.console;
    for (;;) {
        console.clearScreen();
        console.writeLine("NEW DRIVE (A, B, C ...) ?");
        state.lastKey = console.waitKey();
        if (isDriveLetter(state.lastKey)) {
            break;
        }
        console.beep();
    }
    // The letter keeps its case; a drive with nothing behind it leaves the current one in place
    // and the scan simply lists that one again.
    Expected<CommandOutcome> outcome = services.shell.run(state.lastKey + ":");
    if (!outcome) {
        return Ending{.exitStatus = 0, .failure = outcome.failure()};
    }
    return Stage::Scan;
}

}  // namespace tavro
