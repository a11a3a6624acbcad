// SPDX-License-Identifier: MIT
#pragma once

#include "core/program_state.hpp"
#include "platform/dos/services.hpp"

namespace tavro {

// The Select stage: highlight, one key, restore, then the key rules in order.
StageOutcome select(ProgramState& state, Services& services);

}  // namespace tavro
