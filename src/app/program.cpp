// SPDX-License-Identifier: MIT
#include "app/program.hpp"

#include <optional>
#include <variant>

#include "actions/drive_change.hpp"
#include "actions/startup_file_builder.hpp"
#include "browser/browser_screen.hpp"
#include "browser/key_dispatcher.hpp"
#include "catalogue/listing_scanner.hpp"
#include "core/program_state.hpp"
#include "install/install_check.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/error_report.hpp"
#include "platform/dos/listing_file.hpp"
#include "screens/quit_prompt.hpp"

namespace tavro {

namespace {

// Runs one stage and passes on what it gives: the next stage, or an Ending that stops the loop in
// runStages. Build and Quit return a plain Ending, so no stage ever follows them.
StageOutcome runStage(Stage stage, Stage previous, ProgramState& state, Services& services) {
    switch (stage) {
        case Stage::Scan:
            // Scan follows Scan only after a listing without a directory line moved to drive C.
            return scan(
                state, services,
                previous == Stage::Scan ? ScanPass::AfterSwitchToDriveC : ScanPass::Regular);
        case Stage::Redraw:
            return redraw(state, services.console);
        case Stage::Panel:
            return panel(services.console);
        case Stage::Select:
            return select(state, services);
        case Stage::Build:
            return build(state, services);
        case Stage::ChangeDrive:
            return changeDrive(state, services);
        case Stage::Quit:
            return quitPrompt(state, services.console);
    }
    // Reached only with a value that matches no case; the next pass then shows the quit prompt.
    return Stage::Quit;
}

Ending runStages(ProgramState& state, Services& services) {
    services.console.clearScreen();
    // An Ending from the check is returned before any stage has run, so nothing is scanned.
    if (std::optional<Ending> ended = installCheck(state, services)) {
        return *ended;
    }
    Stage stage = Stage::Scan;
    // Anything but Scan, so the first scan is a regular one.
    Stage previous = Stage::Quit;
    for (;;) {
        StageOutcome outcome = runStage(stage, previous, state, services);
        if (const Ending* ending = std::get_if<Ending>(&outcome)) {
            return *ending;
        }
        // Must come before stage is overwritten, as runStage tells the scan passes apart by it:
        // Scan then Scan gives AfterSwitchToDriveC, while ChangeDrive then Scan gives Regular.
        previous = stage;
        stage = std::get<Stage>(outcome);
    }
}

}  // namespace

Ending runProgram(Services& services) {
    ProgramState state;
    Ending ending = runStages(state, services);
    if (ending.failure) {
        // The report's result replaces the exit status, but the failure stays in the Ending, so
        // main can repeat it on stderr once the terminal backend is shut down.
        ending.exitStatus = errorReport(services.console, *ending.failure);
    }
    // Esc during a scan leaves the listing open until here.
    if (services.listing.isOpen()) {
        services.listing.close();
    }
    return ending;
}

}  // namespace tavro
