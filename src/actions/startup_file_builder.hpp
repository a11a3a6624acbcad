// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "core/dos_names.hpp"
#include "core/program_state.hpp"
#include "platform/dos/services.hpp"

namespace tavro {

using dos_names::kLargestStartFile;

// The one "copy /b" line that joins WIN.CNF, VGALOGO.LGO and the chosen picture into
// WIN2.COM in the WINDOWS folder of the drive where Windows was found.
std::string startupCopyCommand(const ProgramState& state);

// The Build stage: writes WIN2.COM from the chosen picture, then ends the program through the
// quit prompt. Ends with status 1 when WIN2.COM was not written.
Ending build(ProgramState& state, Services& services);

}  // namespace tavro
