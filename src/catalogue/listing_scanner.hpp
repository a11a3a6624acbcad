#pragma once

#include <chrono>

#include "core/program_state.hpp"
#include "platform/dos/services.hpp"

namespace tavro {

// A scan right after a listing that named no directory switched to drive C is the last try.
enum class ScanPass { Regular, AfterSwitchToDriveC };

// The Scan stage: lists the current directory into the listing file and fills `entries` and
// `currentPath`. Gives Redraw; Scan after switching to drive C when the listing named no
// directory; Quit after Esc at the keyboard poll (the information page already shown, the
// listing file left open).
//
// The keyboard is asked at most once every `pollInterval`: a poll of the terminal for each item
// would cost a large folder more than its listing. The first polled item and the end of the
// scan always ask, so that an Esc typed ahead is seen by even the shortest scan. With an
// interval of zero every polled item asks.
inline constexpr std::chrono::microseconds kScanPollInterval{1000};
StageOutcome scan(ProgramState& state, Services& services, ScanPass pass,
                  std::chrono::microseconds pollInterval = kScanPollInterval);

}  // namespace tavro
