// SPDX-License-Identifier: MIT
#include "picture/picture_reasons.hpp"

#include "core/text.hpp"

#include <string>

namespace tavro::picture_reasons {

// Words the reasons that carry a value from the picture, naming what was found and then what is
// needed. Nothing is tested here: the caller has already found the value wrong, and not4Bits(4)
// would still build its sentence.
std::string infoHeaderNot40(std::uint32_t size) {
    return "the info header is " + std::to_string(size) + " bytes, not 40";
}

std::string not640x480(int width, int height) {
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           ", not 640 x 480";
}

std::string not4Bits(int bitCount) {
    return "the picture has " + std::to_string(bitCount) + " bits per pixel, not 4";
}

std::string notRle4(Compression compression) {
    // compressionName returns a string_view, which is made a string before it is joined with +.
    return std::string("the picture is ") + std::string(compressionName(compression)) +
           ", not RLE4";
}

std::string paletteOver16(std::size_t entries) {
    return "the colour table has " + std::to_string(entries) + " entries, not at most 16";
}

std::string tooLarge(std::uintmax_t size, std::uintmax_t budget) {
    // The budget itself still counts as fitting, hence "at most".
    return "the picture is " + tavro::withThousands(size) + " bytes; at most " +
           tavro::withThousands(budget) + " fit";
}

}  // namespace tavro::picture_reasons
