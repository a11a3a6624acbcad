// SPDX-License-Identifier: MIT
#pragma once

#include "core/program_state.hpp"
#include "platform/dos/services.hpp"

namespace tavro {

// The ChangeDrive stage: asks for a drive letter until one is typed, makes that drive current
// and gives Scan. Sets no colours of its own.
StageOutcome changeDrive(ProgramState& state, Services& services);

}  // namespace tavro
