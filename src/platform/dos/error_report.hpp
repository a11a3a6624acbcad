// SPDX-License-Identifier: MIT
#pragma once

#include "core/expected.hpp"
#include "platform/console/console.hpp"

namespace tavro {

// Shows the DOS error report for a failed platform operation at the cursor and waits for one
// key; keys typed ahead are dropped first. Gives the exit status the program ends with.
int errorReport(Console& console, const PlatformFailure& failure);

}  // namespace tavro
