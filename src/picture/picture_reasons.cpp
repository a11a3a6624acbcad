#include "picture/picture_reasons.hpp"

#include <string>

namespace tavro::picture_reasons {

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
    return std::string("the picture is ") + std::string(compressionName(compression)) +
           ", not RLE4";
}

std::string paletteOver16(std::size_t entries) {
    return "the colour table has " + std::to_string(entries) + " entries, not at most 16";
}

std::string tooLarge(std::uintmax_t size, std::uintmax_t budget) {
    return "the picture is " + withThousands(size) + " bytes; at most " + withThousands(budget) +
           " fit";
}

std::string withThousands(std::uintmax_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

}  // namespace tavro::picture_reasons
