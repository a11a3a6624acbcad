// SPDX-License-Identifier: MIT
#pragma once

namespace tavro {

// What one command line did: what it was asked; refused, its message on the console; or, a
// copy, stopped before its output passed the byte limit it was given.
enum class CommandOutcome { Done, Refused, OverLimit };

}  // namespace tavro
