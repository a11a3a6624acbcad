// SPDX-License-Identifier: MIT
#include "catalogue/trim_tail.hpp"

namespace tavro {

// Shortens the text in place; the unsigned cast keeps bytes above 127.
void trimTail(std::string& text) {
    while (text.size() >= 2 && static_cast<unsigned char>(text.back()) < '!') {
        text.pop_back();
    }
}

}  // namespace tavro
