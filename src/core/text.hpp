// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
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

// Text as it can go to the user's terminal without acting there: each control byte, and each
// 8-bit control in UTF-8, written as \xNN. For arguments and host paths on standard error.
inline std::string printable(std::string_view text) {
    std::string shown;
    const auto escape = [&shown](unsigned char byte) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += escaped;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        if (byte < 0x20 || byte == 0x7f) {
            escape(byte);
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // U+0080 to U+009F in UTF-8, the 8-bit controls, which some terminals obey as such
            // (U+009D starts an operating system command just as ESC ] does).
            escape(byte);
            escape(next);
            ++at;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

}  // namespace tavro
