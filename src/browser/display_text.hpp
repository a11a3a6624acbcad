// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tavro {

// What the browser shows for an entry name: a picture without its ".RLE", a directory followed
// directly by "<DIR>". Neither padded nor cut.
std::string displayText(const std::string& name);

}  // namespace tavro
