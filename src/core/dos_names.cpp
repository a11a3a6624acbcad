// SPDX-License-Identifier: MIT
#include "core/dos_names.hpp"

#include <algorithm>

namespace tavro {

// Folds case and checks 8.3 names by plain ASCII ranges, whatever the locale. isShortName cuts the
// name at its first dot, checks the length of both parts, then has isShortNameCharacter judge the
// characters.
std::string upperAscii(std::string_view text) {
    std::string upper(text);
    for (char& character : upper) {
        if (character >= 'a' && character <= 'z') {
            character = static_cast<char>(character - 'a' + 'A');
        }
    }
    return upper;
}

bool isShortNameCharacter(unsigned char character) {
    if ((character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
        (character >= '0' && character <= '9')) {
        return true;
    }
    constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";
    return kPunctuation.find(static_cast<char>(character)) != std::string_view::npos;
}

bool isShortName(std::string_view name) {
    const std::size_t dot = name.find('.');
    // With no dot, find gives npos and substr takes the whole name as the base.
    const std::string_view base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) {
        return false;
    }
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot + 1);
        // "A." fails on its empty extension; "A.B.C" has the extension "B.C", short enough but
        // refused for its dot.
        if (extension.empty() || extension.size() > 3 ||
            extension.find('.') != std::string_view::npos) {
            return false;
        }
    }
    return std::all_of(name.begin(), name.end(), [](char character) {
        return character == '.' || isShortNameCharacter(static_cast<unsigned char>(character));
    });
}

}  // namespace tavro
