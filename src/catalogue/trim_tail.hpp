// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tavro {

// Drops trailing blanks and control characters (codes below 33) while at least two characters
// are left; a one-character text is never shortened.
void trimTail(std::string& text);

}  // namespace tavro
