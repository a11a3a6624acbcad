// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavro {

// The Unicode character that a code page 437 byte shows as on a PC screen. Code 0 shows as a
// blank, and codes 1-31 and 127 as their screen glyphs (smiley, hearts, arrows, house).
char32_t unicodeFromCp437(std::uint8_t code);

// A Unicode character encoded as UTF-8.
std::string utf8FromUnicode(char32_t character);

// The character a code page 437 byte shows as, encoded as UTF-8.
std::string utf8FromCp437(std::uint8_t code);

// The code page 437 byte for a Unicode character, if the code page has one.
std::optional<std::uint8_t> cp437FromUnicode(char32_t character);

}  // namespace tavro
