// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "picture/bitmap.hpp"

namespace tavro {

// How the preview ended: the exit status it leaves and, on failure, the line for stderr.
struct PreviewEnd {
    int exitStatus = 0;
    std::string problem;
};

// Whether standard input and output are the terminal the preview needs, of a type the console
// can draw on and of at least 80 x 25;
// checked before anything is written, since a preview without one is a misused command line.
bool previewTerminalPresent();

// Shows the picture just written full screen, drawn as the browser's F4 draws it, with its facts
// on the last row, until a key. The terminal is given back as it was found.
PreviewEnd showPreview(const Bitmap& picture, std::string_view name, std::uint64_t fileBytes);

}  // namespace tavro
