// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace tavro {

// What a terminal smaller than 80 x 25 shows instead of the screen, for one of `width` by
// `height`: the size needed, the size it has and the way out, each wrapped at blanks to the
// width (a word longer than that is cut), and no more lines than there are rows.
std::vector<std::string> sizeNoticeLines(int width, int height);

}  // namespace tavro
