// SPDX-License-Identifier: MIT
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
// Every polled item takes one key, as the keyboard poll does, but the terminal is read at most
// once every `pollInterval`: a read for each item would cost a large folder more than its
// listing. Between reads an item takes a key that an earlier read brought in, so keys typed
// ahead are taken one per item, in order. The first polled item always reads, and so does the
// last one when it found no key waiting, so that an Esc typed at any time is seen by even the
// shortest scan. With an interval of zero every polled item reads.
inline constexpr std::chrono::microseconds kScanPollInterval{1000};
StageOutcome scan(ProgramState& state, Services& services, ScanPass pass,
                  std::chrono::microseconds pollInterval = kScanPollInterval);

}  // namespace tavro
