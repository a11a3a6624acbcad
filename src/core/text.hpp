#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

// A to Z in either case: what a drive letter may be.
inline bool isDriveLetter(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
}

// A key text that is one drive letter, as typed at a drive prompt.
inline bool isDriveLetterKey(std::string_view key) {
    return key.size() == 1 && isDriveLetter(key[0]);
}

// 70000 -> "70,000", the way DOS writes byte counts.
inline std::string withThousands(std::uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t index = 0; index < digits.size(); ++index) {
        if (index > 0 && (digits.size() - index) % 3 == 0) {
            grouped.push_back(',');
        }
        grouped.push_back(digits[index]);
    }
    return grouped;
}

}  // namespace tavro
