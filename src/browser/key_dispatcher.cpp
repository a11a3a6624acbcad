// SPDX-License-Identifier: MIT
#include "browser/key_dispatcher.hpp"

#include <string>

#include "browser/browser_screen.hpp"
#include "browser/cursor_rules.hpp"
#include "browser/key_wait.hpp"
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

// Acts on what the key rules decided for the key read with the cursor at `cursor`.
StageOutcome act(ProgramState& state, Services& services, SelectionCursor cursor,
                 const KeyDecision& decision) {
    Console& console = services.console;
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
                return Ending::failed(PlatformFailure{std::string(messages::kFileNotFound),
                                                      messages::folderNotDosPath(name)});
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

}  // namespace

// The key is read with the highlight drawn, decided by the key rules alone, then acted on.
StageOutcome select(ProgramState& state, Services& services) {
    const SelectionCursor cursor = state.cursor;
    state.lastKey = keyOnHighlight(state, services.console);
    const KeyDecision decision = decideKey(state.entries, cursor, state.lastKey);
    state.cursor = decision.cursor;
    return act(state, services, cursor, decision);
}

}  // namespace tavro
