// SPDX-License-Identifier: MIT
#include "platform/host/detail/short_names.hpp"

#include "core/dos_names.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace tavro {

namespace {

// Upper case, spaces dropped, characters a short name cannot hold turned into '_'.
std::string cleanForAlias(std::string_view text, bool dropDots) {
    // Only ASCII letters are raised to upper case here. Dropped characters leave no gap, so "my
    // file" becomes "MYFILE".
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char raw : text) {
        const auto character = static_cast<unsigned char>(raw);
        if (character == ' ' || (dropDots && character == '.')) {
            continue;
        }
        if (character >= 'a' && character <= 'z') {
            cleaned.push_back(static_cast<char>(character - 'a' + 'A'));
        } else if (isShortNameCharacter(character)) {
            cleaned.push_back(raw);
        } else {
            cleaned.push_back('_');
        }
    }
    return cleaned;
}

// Zero still counts as one digit; 10 gives 2.
int digitCount(int number) {
    int digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

// The fixed part of an alias: up to six characters of the base and up to three of the last
// extension, as in "PROGRA" and "TXT".
struct AliasStem {
    std::string base;
    std::string extension;
};

// Splits at the last dot before cleaning: "archive.tar.gz" gives base "ARCHIV" and extension "GZ",
// the inner dot being dropped.
AliasStem aliasStem(std::string_view hostName) {
    // Leading dots are skipped so that they cannot be taken for the start of an extension.
    const std::size_t firstKept = hostName.find_first_not_of('.');
    std::string_view rest =
        firstKept == std::string_view::npos ? std::string_view{} : hostName.substr(firstKept);
    const std::size_t lastDot = rest.rfind('.');
    std::string_view base = lastDot == std::string_view::npos ? rest : rest.substr(0, lastDot);
    std::string_view extension =
        lastDot == std::string_view::npos ? std::string_view{} : rest.substr(lastDot + 1);
    AliasStem stem{cleanForAlias(base, true), cleanForAlias(extension, false)};
    // A base of nothing but dots and spaces cleans to nothing; the filler also lets aliasInitial
    // read a first character.
    if (stem.base.empty()) {
        stem.base = "_";
    }
    // Cut only after cleaning, so dropped characters do not use up the six places.
    stem.base.resize(std::min<std::size_t>(stem.base.size(), 6));
    stem.extension.resize(std::min<std::size_t>(stem.extension.size(), 3));
    return stem;
}

std::string aliasText(const AliasStem& stem, int number) {
    // Eight characters at most: a longer number shortens the base.
    const int digits = digitCount(number);
    // One place goes to '~': number 1 leaves six for the base, 12 leaves five ("ARCHI~12.GZ"), and
    // seven digits leave none.
    const std::size_t room = digits >= 7 ? 0 : static_cast<std::size_t>(7 - digits);
    std::string alias = stem.base.substr(0, std::min(room, stem.base.size()));
    alias += '~';
    alias += std::to_string(number);
    if (!stem.extension.empty()) {
        alias += '.';
        alias += stem.extension;
    }
    return alias;
}

}  // namespace

bool isHiddenHostName(std::string_view hostName) {
    return (!hostName.empty() && hostName.front() == '.') || hostName.size() > kLongestHostName;
}

std::string AliasNumbers::next(std::string_view hostName,
                               const std::function<bool(std::string_view)>& held) {
    const AliasStem stem = aliasStem(hostName);
    // The base holds no dots, so the joined key cannot mix up two stems.
    int& number = nextNumber_.try_emplace(stem.base + '.' + stem.extension, 1).first->second;
    std::string alias = aliasText(stem, number);
    // The counter alone is not enough: stems "ABCDEF" and "ABCDEG" both shorten to "ABCDE~10".
    while (held(alias)) {
        ++number;
        alias = aliasText(stem, number);
    }
    // Steps past the number just used: with ~1 and ~2 held, this call returns ~3 and stores 4.
    ++number;
    return alias;
}

char aliasInitial(std::string_view hostName) {
    return aliasStem(hostName).base.front();
}

}  // namespace tavro
