// SPDX-License-Identifier: MIT
#include "platform/console/terminal_colors.hpp"

#include <cassert>

namespace tavro {

namespace {

constexpr int kGreyOnBlack = 7;  // index of DOS 7 on 0 in either layout

// Pairs are numbered background * width + foreground, except that 7 on 0 takes pair 0 (it is
// the cleared cell) and black on black takes the freed number 7.
int pairFromIndex(int index) {
    if (index == kGreyOnBlack) {
        return 0;
    }
    return index == 0 ? kGreyOnBlack : index;
}

int foregroundWidth(ColorDepth depth) {
    return depth == ColorDepth::Sixteen ? 16 : 8;
}

}  // namespace

ColorDepth colorDepthFor(bool hasColors, int colors, int colorPairs) {
    if (hasColors && colors >= 16 && colorPairs >= 128) {
        return ColorDepth::Sixteen;
    }
    if (hasColors && colors >= 8 && colorPairs >= 64) {
        return ColorDepth::Eight;
    }
    return ColorDepth::Monochrome;
}

int ansiFromDos(int dosColor) {
    return (dosColor & 0b1010) | ((dosColor & 1) << 2) | ((dosColor >> 2) & 1);
}

int dosFromAnsi(int ansiColor) {
    return ansiFromDos(ansiColor);
}

CellLook cellLookFor(int foreground, int background, ColorDepth depth) {
    assert(foreground >= 0 && foreground <= 15 && background >= 0 && background <= 7);
    CellLook look;
    switch (depth) {
        case ColorDepth::Sixteen:
            look.pair = pairFromIndex(background * 16 + foreground);
            break;
        case ColorDepth::Eight:
            look.pair = pairFromIndex(background * 8 + (foreground & 7));
            look.bold = foreground >= 8;
            break;
        case ColorDepth::Monochrome:
            look.bold = foreground >= 8;
            look.reverse = background != 0;
            break;
    }
    return look;
}

int pairCount(ColorDepth depth) {
    switch (depth) {
        case ColorDepth::Sixteen:
            return 128;
        case ColorDepth::Eight:
            return 64;
        case ColorDepth::Monochrome:
            return 1;
    }
    return 1;
}

PairColors pairColors(int pair, ColorDepth depth) {
    assert(pair >= 0 && pair < pairCount(depth));
    const int index = pairFromIndex(pair);  // the mapping is its own inverse
    const int width = foregroundWidth(depth);
    return PairColors{ansiFromDos(index % width), ansiFromDos(index / width)};
}

}  // namespace tavro
