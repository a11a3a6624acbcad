#pragma once

#include "app/program_state.hpp"
#include "app/stage.hpp"

namespace tavro {

// A scan right after a listing that named no directory switched to drive C is the last try.
enum class ScanPass { Regular, AfterSwitchToDriveC };

// The Scan stage: lists the current directory into the listing file and fills `entries` and
// `currentPath`. Gives Redraw; Scan after switching to drive C when the listing named no
// directory; Quit after Esc at the keyboard poll (the information page already shown, the
// listing file left open).
StageOutcome listingScanner(ProgramState& state, Services& services, ScanPass pass);

}  // namespace tavro
