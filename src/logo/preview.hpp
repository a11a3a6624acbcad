#pragma once

#include <span>
#include <string>
#include <string_view>

#include "picture/bitmap.hpp"

namespace tavro {

// How the preview ended: the exit status it leaves and, on failure, the line for stderr.
struct PreviewEnd {
    int exitStatus = 0;
    std::string_view problem;
};

// Shows the picture just written full screen, drawn as the browser's F4 draws it, until a key.
// It needs a terminal of at least 80 x 25; without one that is a misused command line (2).
//
// PREVIEW: the one place where --preview runs. Not there yet: it answers "preview not
// available yet" with status 2 until the picture renderer is wired in here.
PreviewEnd showPreview(const Bitmap& picture);

}  // namespace tavro
