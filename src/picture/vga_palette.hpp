// SPDX-License-Identifier: MIT
#pragma once

#include <array>

#include "picture/bitmap.hpp"

namespace tavro {

// The sixteen colours of the VGA's standard text and 16-colour graphics modes, in the order of
// their numbers: black, blue, green, cyan, red, magenta, brown, light grey, then the bright
// versions from dark grey to white.
using Palette16 = std::array<Rgb, 16>;
inline constexpr Palette16 kVgaPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

}  // namespace tavro
