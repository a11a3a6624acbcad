// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "core/program_state.hpp"
#include "platform/dos/services.hpp"

namespace tavro {

// Finds the drive whose WINDOWS folder holds WIN.COM and SYSTEM, with WIN.CNF and VGALOGO.LGO
// in SYSTEM: drive C first, then the letters typed at the drive prompt. Gives nullopt with
// `windowsDrive` set; otherwise how the program ends (Esc at the prompt, the failure screen,
// or a platform failure). Sets no colours of its own.
std::optional<Ending> installCheck(ProgramState& state, Services& services);

}  // namespace tavro
