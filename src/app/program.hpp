// SPDX-License-Identifier: MIT
#pragma once

#include "platform/dos/services.hpp"

namespace tavro {

// The whole program: creates ProgramState, clears the screen, runs the installation check and
// then the stage loop from Scan. Shows the error report when a platform operation failed.
// Gives how the program ended.
Ending runProgram(Services& services);

}  // namespace tavro
