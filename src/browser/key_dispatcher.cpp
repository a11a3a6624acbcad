// SPDX-License-Identifier: MIT
#include "browser/key_dispatcher.hpp"

#include <string>

#include "browser/browser_screen.hpp"
#include "browser/cursor_rules.hpp"
#include "browser/list_pages.hpp"
#include "browser/preview_command.hpp"
#include "core/messages.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/dos_path.hpp"
#include "screens/info_page.hpp"

namespace tavro {

namespace {

StageOutcome runThenScan(CommandShell& shell, const std::string& commandLine) {
    // The outcome of "cd" is not looked at: a refused change leaves the directory as it was and
    // the next scan lists it again. Only a failure of the interpreter itself ends the program.
    Expected<CommandOutcome> result = shell.run(commandLine);
    if (!result) {
        return Ending::failed(result.failure());
    }
    return Stage::Scan;
}

}  // namespace

StageOutcome select(ProgramState& state, Services& services) {
    Console& console = services.console;
    const SelectionCursor cursor = state.cursor;
    // With an empty table slot 1 holds only what an earlier listing left there, and its row is
    // the frame's bottom border: nothing is highlighted.
    const bool hasEntry = cursor.index <= state.entries.count;

    if (hasEntry) {
        drawEntry(state, console, cursor.index, cursor.row + 5, cursor.column, Look::Highlighted);
    }
    state.lastKey.clear();
    state.lastKey = console.waitKey();
    if (hasEntry) {
        drawEntry(state, console, cursor.index, cursor.row + 5, cursor.column, Look::Normal);
    } else {
        // Nothing is drawn, but the colours are those the restore leaves, in which the prompts
        // after F2 and F3 are written: not the panel's yellow.
        setEntryColors(state, console, cursor.index, Look::Normal);
    }

    const KeyDecision decision = decideKey(state.entries, cursor, state.lastKey);
    state.cursor = decision.cursor;
    switch (decision.action) {
        case KeyAction::None:
        case KeyAction::MovedInColumn:
            return Stage::Panel;
        case KeyAction::MovedToColumn:
            return Stage::Select;
        case KeyAction::TurnedPage:
            state.page = pageOf(decision.cursor.index);
            return Stage::Redraw;
        case KeyAction::ShowInfoPage:
            infoPage(state, console);
            // The browser comes back anew with the cursor on entry 1, whatever page was shown.
            state.page = 1;
            return Stage::Redraw;
        case KeyAction::Preview: {
            // The key that closes the preview is not acted on; the browser comes back with the
            // cursor on the picture that was shown.
            picturePreview(state, console, services.shell, state.entries.name(cursor.index));
            redraw(state, console);
            state.cursor = cursor;
            return Stage::Panel;
        }
        case KeyAction::ChoosePicture:
            state.chosenPicture = state.entries.name(cursor.index);
            return Stage::Build;
        case KeyAction::ListAgain:
            return Stage::Scan;
        case KeyAction::EnterParent:
            return runThenScan(services.shell, "cd ..");
        case KeyAction::EnterDirectory: {
            // The name comes from the listing: only what a DOS path holds goes into the line.
            const std::string& name = state.entries.name(cursor.index);
            if (!isDosPathText(name)) {
                return Ending::failed(
                    PlatformFailure{std::string(messages::kFileNotFound),
                                    "the listing names a folder that is no DOS path: " + name});
            }
            return runThenScan(services.shell, "cd " + name);
        }
        case KeyAction::ChangeDrive:
            return Stage::ChangeDrive;
        case KeyAction::Quit:
            return Stage::Quit;
    }
    return Stage::Panel;
}

}  // namespace tavro
