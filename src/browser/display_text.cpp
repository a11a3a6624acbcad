// SPDX-License-Identifier: MIT
#include "browser/display_text.hpp"

#include "core/messages.hpp"
#include "core/program_state.hpp"

namespace tavro {

std::string displayText(const std::string& name) {
    if (isPicture(name)) {
        // A name of exactly "RLE" has no four characters to drop; like XRLE it shows as nothing.
        return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
    }
    return name + std::string(messages::kFolderMark);
}

}  // namespace tavro
