#include "platform/key_decoder.hpp"

#include <cstdint>
#include <optional>

#include "platform/codepage437.hpp"

namespace tavro {

namespace {

constexpr char kEsc = '\x1b';

// Longer control sequences are not keys; giving up on them keeps the buffer small.
constexpr std::size_t kLongestSequence = 32;

// PC scan codes of the extended keys.
enum Scan : int {
    kShiftTab = 15,
    kF1 = 59,
    kHome = 71,
    kUp = 72,
    kPageUp = 73,
    kLeft = 75,
    kRight = 77,
    kEnd = 79,
    kDown = 80,
    kPageDown = 81,
    kInsert = 82,
    kDelete = 83,
    kF11 = 133,
    kF12 = 134,
};

std::string extended(int scan) {
    return std::string{'\0', static_cast<char>(scan)};
}

std::string functionKey(int number) {
    if (number <= 10) {
        return extended(kF1 + number - 1);
    }
    return extended(number == 11 ? kF11 : kF12);
}

enum class Outcome { Key, Swallowed, Unfinished };

struct Step {
    Outcome outcome;
    std::size_t consumed = 0;
    std::string key;
};

Step key(std::size_t consumed, std::string keyText) {
    return Step{Outcome::Key, consumed, std::move(keyText)};
}
Step swallowed(std::size_t consumed) {
    return Step{Outcome::Swallowed, consumed, {}};
}
Step unfinished() {
    return Step{Outcome::Unfinished, 0, {}};
}

bool isParameter(unsigned char byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool isIntermediate(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool isFinal(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

// Cursor keys share their final byte between CSI and SS3 forms; modifiers are dropped.
std::optional<std::string> cursorKey(char final) {
    switch (final) {
        case 'A':
            return extended(kUp);
        case 'B':
            return extended(kDown);
        case 'C':
            return extended(kRight);
        case 'D':
            return extended(kLeft);
        case 'H':
            return extended(kHome);
        case 'F':
            return extended(kEnd);
        case 'P':
            return functionKey(1);
        case 'Q':
            return functionKey(2);
        case 'R':
            return functionKey(3);
        case 'S':
            return functionKey(4);
        default:
            return std::nullopt;
    }
}

// The "ESC [ number ~" keys. rxvt ends the same numbers with $ (Shift), ^ (Ctrl) or @ (both).
std::optional<std::string> numberedKey(int number) {
    switch (number) {
        case 1:
        case 7:
            return extended(kHome);
        case 2:
            return extended(kInsert);
        case 3:
            return extended(kDelete);
        case 4:
        case 8:
            return extended(kEnd);
        case 5:
            return extended(kPageUp);
        case 6:
            return extended(kPageDown);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return functionKey(number - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return functionKey(number - 11);
        case 23:
            return functionKey(11);
        case 24:
            return functionKey(12);
        default:
            return std::nullopt;
    }
}

std::optional<int> firstNumber(std::string_view parameters) {
    int number = 0;
    std::size_t digits = 0;
    while (digits < parameters.size() && parameters[digits] >= '0' && parameters[digits] <= '9') {
        number = number * 10 + (parameters[digits] - '0');
        if (number > 9999) {
            return std::nullopt;
        }
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> csiKey(std::string_view parameters, char final) {
    // Private parameters (?, <, =, >) mark replies and mouse reports, never keys.
    if (!parameters.empty() && parameters[0] >= 0x3C) {
        return std::nullopt;
    }
    if (auto cursor = cursorKey(final)) {
        return cursor;
    }
    switch (final) {
        case 'Z':
            return extended(kShiftTab);
        // rxvt's Shift+arrows.
        case 'a':
            return parameters.empty() ? cursorKey('A') : std::nullopt;
        case 'b':
            return parameters.empty() ? cursorKey('B') : std::nullopt;
        case 'c':
            return parameters.empty() ? cursorKey('C') : std::nullopt;
        case 'd':
            return parameters.empty() ? cursorKey('D') : std::nullopt;
        case '~':
        case '^':
        case '$':
        case '@':
            if (auto number = firstNumber(parameters)) {
                return numberedKey(*number);
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<std::string> ss3Key(char final) {
    if (auto cursor = cursorKey(final)) {
        return cursor;
    }
    // The keypad in application mode: Enter, "=", and "*" to "9" from j to y.
    if (final == 'M') {
        return std::string(1, '\r');
    }
    if (final == 'X') {
        return std::string(1, '=');
    }
    if (final >= 'j' && final <= 'y') {
        return std::string(1, static_cast<char>('*' + (final - 'j')));
    }
    // rxvt's Ctrl+arrows.
    if (final >= 'a' && final <= 'd') {
        return cursorKey(static_cast<char>(final - 'a' + 'A'));
    }
    return std::nullopt;
}

Step parseCsi(std::string_view input) {
    if (input.size() < 3) {
        return unfinished();
    }
    // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
    if (input[2] == '[') {
        if (input.size() < 4) {
            return unfinished();
        }
        const char final = input[3];
        if (final >= 'A' && final <= 'E') {
            return key(4, functionKey(final - 'A' + 1));
        }
        return isFinal(static_cast<unsigned char>(final)) ? swallowed(4) : swallowed(3);
    }
    std::size_t at = 2;
    bool allDigits = true;
    while (at < input.size() && isParameter(static_cast<unsigned char>(input[at]))) {
        allDigits = allDigits && input[at] >= '0' && input[at] <= '9';
        ++at;
    }
    const std::string_view parameters = input.substr(2, at - 2);
    // rxvt ends a Shift-modified numbered key with '$', which is an intermediate byte in the
    // general grammar; waiting for a final byte would eat the next key.
    const bool rxvtShift =
        at < input.size() && input[at] == '$' && !parameters.empty() && allDigits;
    if (!rxvtShift) {
        while (at < input.size() && isIntermediate(static_cast<unsigned char>(input[at]))) {
            ++at;
        }
    }
    if (at >= input.size()) {
        return at >= kLongestSequence ? swallowed(at) : unfinished();
    }
    const char final = input[at];
    if (!rxvtShift && !isFinal(static_cast<unsigned char>(final))) {
        // Broken off by a byte that cannot be part of it: drop what came, decode that byte anew.
        return swallowed(at);
    }
    if (auto found = csiKey(parameters, final)) {
        return key(at + 1, *found);
    }
    return swallowed(at + 1);
}

Step parseSs3(std::string_view input) {
    std::size_t at = 2;
    // Some terminals put a modifier digit between ESC O and the final byte.
    while (at < input.size() && isParameter(static_cast<unsigned char>(input[at]))) {
        ++at;
    }
    if (at >= input.size()) {
        return at >= kLongestSequence ? swallowed(at) : unfinished();
    }
    const char final = input[at];
    if (!isFinal(static_cast<unsigned char>(final))) {
        return swallowed(at);
    }
    if (auto found = ss3Key(final)) {
        return key(at + 1, *found);
    }
    return swallowed(at + 1);
}

Step parseUtf8(std::string_view input) {
    const auto lead = static_cast<unsigned char>(input[0]);
    std::size_t length = 0;
    char32_t character = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07;
    } else {
        return swallowed(1);
    }
    for (std::size_t at = 1; at < length; ++at) {
        if (at >= input.size()) {
            return unfinished();
        }
        const auto continuation = static_cast<unsigned char>(input[at]);
        if ((continuation & 0xC0) != 0x80) {
            return swallowed(at);
        }
        character = (character << 6) | (continuation & 0x3F);
    }
    const bool overlong =
        (length == 3 && character < 0x800) || (length == 4 && character < 0x10000);
    const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
    if (overlong || surrogate || character > 0x10FFFF) {
        return swallowed(length);
    }
    // Only the upper half: a glyph such as U+266A that code page 437 keeps at 13 must not be
    // read as Enter.
    const auto code = cp437FromUnicode(character);
    if (!code || *code < 0x80) {
        return swallowed(length);
    }
    return key(length, std::string(1, static_cast<char>(*code)));
}

Step parseOne(std::string_view input) {
    const auto first = static_cast<unsigned char>(input[0]);
    if (first == kEsc) {
        if (input.size() < 2) {
            return unfinished();
        }
        if (input[1] == '[') {
            return parseCsi(input);
        }
        if (input[1] == 'O') {
            return parseSs3(input);
        }
        // ESC ESC [ ... is Alt with a cursor or function key on rxvt: the key without Alt.
        if (input[1] == kEsc) {
            if (input.size() < 3) {
                return unfinished();
            }
            if (input[2] == '[' || input[2] == 'O') {
                Step inner = parseOne(input.substr(1));
                if (inner.outcome != Outcome::Unfinished) {
                    inner.consumed += 1;
                }
                return inner;
            }
        }
        // Any other byte after ESC is a key of its own.
        return key(1, std::string(1, kEsc));
    }
    if (first == 0x7F) {
        return key(1, std::string(1, '\b'));
    }
    if (first == 0x00) {
        // Ctrl-@ has no character code on a PC: it is the extended key 3.
        return key(1, extended(3));
    }
    if (first < 0x80) {
        return key(1, std::string(1, static_cast<char>(first)));
    }
    return parseUtf8(input);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
    unfinished_.append(bytes);
    decode();
}

void KeyDecoder::decode() {
    std::size_t at = 0;
    while (at < unfinished_.size()) {
        Step step = parseOne(std::string_view(unfinished_).substr(at));
        if (step.outcome == Outcome::Unfinished) {
            break;
        }
        if (step.outcome == Outcome::Key) {
            keys_.push_back(std::move(step.key));
        }
        at += step.consumed;
    }
    unfinished_.erase(0, at);
}

void KeyDecoder::flush() {
    while (!unfinished_.empty()) {
        // Whatever is left begins with an unfinished piece; settle its head, then decode on.
        const bool loneEsc =
            unfinished_[0] == kEsc &&
            (unfinished_.size() == 1 || (unfinished_[1] == kEsc && unfinished_.size() == 2));
        if (loneEsc) {
            keys_.push_back(std::string(1, kEsc));
            unfinished_.erase(0, 1);
            decode();
        } else {
            // Part of a key sequence or of a character: never a key of its own.
            unfinished_.clear();
        }
    }
}

std::string KeyDecoder::takeKey() {
    if (keys_.empty()) {
        return "";
    }
    std::string keyText = std::move(keys_.front());
    keys_.pop_front();
    return keyText;
}

void KeyDecoder::clear() {
    keys_.clear();
    unfinished_.clear();
}

}  // namespace tavro
