// SPDX-License-Identifier: MIT
#pragma once

namespace tavro {

// How many colours the terminal can show, which decides how DOS colours are drawn.
enum class ColorDepth {
    Monochrome,  // no colours: brightness as bold, a coloured background as reverse video
    Eight,       // 8 colours: bright foregrounds as bold plus the base colour
    Sixteen,     // 16 foregrounds on 8 backgrounds, one colour pair each
};

ColorDepth colorDepthFor(bool hasColors, int colors, int colorPairs);

// DOS numbers colours blue-green-red from bit 0, ANSI red-green-blue: swapping bits 0 and 2
// converts either way. Bit 3 (bright) stays.
int ansiFromDos(int dosColor);
int dosFromAnsi(int ansiColor);

// What a cell with a DOS foreground (0-15) and background (0-7) is drawn with.
struct CellLook {
    int pair = 0;
    bool bold = false;
    bool reverse = false;
};

CellLook cellLookFor(int foreground, int background, ColorDepth depth);

// The colour pairs to set up: numbers 1 to pairCount(depth) - 1. Pair 0 is always light grey
// on black, the colours of a cleared cell.
int pairCount(ColorDepth depth);

struct PairColors {
    int foreground = 7;  // ANSI
    int background = 0;  // ANSI
};

PairColors pairColors(int pair, ColorDepth depth);

}  // namespace tavro
