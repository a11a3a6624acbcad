// SPDX-License-Identifier: MIT
#include "platform/console/key_decoder.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "platform/console/codepage437.hpp"

namespace tavro {

namespace {

constexpr char kEsc = '\x1b';

// Longer control sequences are not keys; giving up on them keeps the buffer small.
constexpr std::size_t kLongestSequence = 32;

// PC scan codes of the extended keys that take no modifier here.
enum Scan : int {
    kCtrlAt = 3,
    kShiftTab = 15,
};

// An extended key's PC scan codes, plain and with Shift, Ctrl or Alt held, as the BIOS gives
// them. The cursor block has no codes of its own with Shift: a PC gives the plain key.
struct ScanCodes {
    int plain;
    int shift;
    int ctrl;
    int alt;
};

constexpr ScanCodes kHome{71, 71, 119, 151};
constexpr ScanCodes kUp{72, 72, 141, 152};
constexpr ScanCodes kPageUp{73, 73, 132, 153};
constexpr ScanCodes kLeft{75, 75, 115, 155};
constexpr ScanCodes kRight{77, 77, 116, 157};
constexpr ScanCodes kEnd{79, 79, 117, 159};
constexpr ScanCodes kDown{80, 80, 145, 160};
constexpr ScanCodes kPageDown{81, 81, 118, 161};
constexpr ScanCodes kInsert{82, 82, 146, 162};
constexpr ScanCodes kDelete{83, 83, 147, 163};

// F1 to F12.
constexpr std::array<ScanCodes, 12> kFunctionKeys{{
    {59, 84, 94, 104},
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},
    {133, 135, 137, 139},
    {134, 136, 138, 140},
}};

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;

    Modifiers operator|(Modifiers other) const {
        return Modifiers{shift || other.shift, ctrl || other.ctrl, alt || other.alt};
    }
};

constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};

// An extended key as a terminal names it: which key, and what was held with it.
struct ExtendedKey {
    ScanCodes codes;
    Modifiers held{};
};

std::string extended(int scan) {
    return std::string{'\0', static_cast<char>(scan)};
}

// One code per key press, as on a PC: with several modifiers held, Alt wins over Ctrl and Ctrl
// over Shift.
std::string keyText(const ExtendedKey& key) {
    if (key.held.alt) {
        return extended(key.codes.alt);
    }
    if (key.held.ctrl) {
        return extended(key.codes.ctrl);
    }
    return extended(key.held.shift ? key.codes.shift : key.codes.plain);
}

ExtendedKey functionKey(int number, Modifiers held = {}) {
    return ExtendedKey{kFunctionKeys[static_cast<std::size_t>(number - 1)], held};
}

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4 and Meta 8. Meta has no key of
// its own on a PC and counts as Alt.
Modifiers xtermModifiers(int parameter) {
    if (parameter < 2) {
        return {};
    }
    const int bits = (parameter - 1) & 15;
    return Modifiers{.shift = (bits & 1) != 0, .ctrl = (bits & 4) != 0, .alt = (bits & 10) != 0};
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

// The numeric parameters of a sequence, "15;5" or "1;2": only the first two matter for keys.
// An empty field stands for 1.
struct Parameters {
    int first = 1;
    int second = 1;
    std::size_t fields = 0;
    bool firstGiven = false;
};

std::optional<Parameters> numericParameters(std::string_view text) {
    Parameters parameters;
    if (text.empty()) {
        return parameters;
    }
    std::size_t at = 0;
    for (;;) {
        int number = 0;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            number = number * 10 + (text[at] - '0');
            if (number > 9999) {
                return std::nullopt;
            }
            ++digits;
            ++at;
        }
        ++parameters.fields;
        if (parameters.fields == 1) {
            parameters.first = digits == 0 ? 1 : number;
            parameters.firstGiven = digits != 0;
        } else if (parameters.fields == 2) {
            parameters.second = digits == 0 ? 1 : number;
        }
        if (at == text.size()) {
            return parameters;
        }
        if (text[at] != ';') {
            return std::nullopt;
        }
        ++at;
    }
}

// Cursor keys share their final byte between CSI and SS3 forms.
std::optional<ExtendedKey> cursorKey(char final, Modifiers held) {
    switch (final) {
        case 'A':
            return ExtendedKey{kUp, held};
        case 'B':
            return ExtendedKey{kDown, held};
        case 'C':
            return ExtendedKey{kRight, held};
        case 'D':
            return ExtendedKey{kLeft, held};
        case 'H':
            return ExtendedKey{kHome, held};
        case 'F':
            return ExtendedKey{kEnd, held};
        case 'P':
            return functionKey(1, held);
        case 'Q':
            return functionKey(2, held);
        case 'R':
            return functionKey(3, held);
        case 'S':
            return functionKey(4, held);
        default:
            return std::nullopt;
    }
}

// The "ESC [ number ~" keys. 25 to 34 are Shift+F3 to Shift+F10 on rxvt and the Linux console,
// which send Shift+F1 and Shift+F2 as F11 and F12: those cannot be told apart.
std::optional<ExtendedKey> numberedKey(int number, Modifiers held) {
    switch (number) {
        case 1:
        case 7:
            return ExtendedKey{kHome, held};
        case 2:
            return ExtendedKey{kInsert, held};
        case 3:
            return ExtendedKey{kDelete, held};
        case 4:
        case 8:
            return ExtendedKey{kEnd, held};
        case 5:
            return ExtendedKey{kPageUp, held};
        case 6:
            return ExtendedKey{kPageDown, held};
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return functionKey(number - 10, held);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return functionKey(number - 11, held);
        case 23:
            return functionKey(11, held);
        case 24:
            return functionKey(12, held);
        case 25:
        case 26:
            return functionKey(number - 22, held | kShift);
        case 28:
        case 29:
            return functionKey(number - 23, held | kShift);
        case 31:
        case 32:
        case 33:
        case 34:
            return functionKey(number - 24, held | kShift);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> csiKey(std::string_view parameterText, char final) {
    // Private parameters (?, <, =, >) mark replies and mouse reports, never keys.
    if (!parameterText.empty() && parameterText[0] >= 0x3C) {
        return std::nullopt;
    }
    const std::optional<Parameters> parameters = numericParameters(parameterText);
    if (!parameters) {
        return std::nullopt;
    }
    // xterm puts the modifier second: ESC [ 1 ; 5 A, ESC [ 15 ; 2 ~.
    const Modifiers held =
        parameters->fields >= 2 ? xtermModifiers(parameters->second) : Modifiers{};
    if (auto cursor = cursorKey(final, held)) {
        return keyText(*cursor);
    }
    std::optional<ExtendedKey> numbered;
    switch (final) {
        case 'Z':
            return extended(kShiftTab);
        // rxvt's Shift+arrows, the plain arrows on a PC.
        case 'a':
        case 'b':
        case 'c':
        case 'd':
            if (!parameterText.empty()) {
                return std::nullopt;
            }
            return keyText(*cursorKey(static_cast<char>(final - 'a' + 'A'), kShift));
        // rxvt ends the numbered keys with $ for Shift, ^ for Ctrl and @ for both.
        case '~':
            numbered = numberedKey(parameters->first, held);
            break;
        case '$':
            numbered = numberedKey(parameters->first, held | kShift);
            break;
        case '^':
            numbered = numberedKey(parameters->first, held | kCtrl);
            break;
        case '@':
            numbered = numberedKey(parameters->first, held | kShift | kCtrl);
            break;
        default:
            return std::nullopt;
    }
    if (!parameters->firstGiven || !numbered) {
        return std::nullopt;
    }
    return keyText(*numbered);
}

std::optional<std::string> ss3Key(std::string_view parameterText, char final) {
    // Some terminals put the modifier alone between ESC O and the final byte: ESC O 2 P.
    const std::optional<Parameters> parameters = numericParameters(parameterText);
    if (!parameters) {
        return std::nullopt;
    }
    const int modifier = parameters->fields >= 2 ? parameters->second : parameters->first;
    if (auto cursor = cursorKey(final, xtermModifiers(modifier))) {
        return keyText(*cursor);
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
        return keyText(*cursorKey(static_cast<char>(final - 'a' + 'A'), kCtrl));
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
            return key(4, keyText(functionKey(final - 'A' + 1)));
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
    if (auto found = ss3Key(input.substr(2, at - 2), final)) {
        return key(at + 1, *found);
    }
    return swallowed(at + 1);
}

// A byte of 0x80 or above that is no part of a UTF-8 character, such as a Latin-1 "é" from a
// terminal set to another character set, is a key of its own with that byte as its code: no
// stage acts on it, and the drive prompts refuse it with the bell as they refuse any other key.
Step loneByte(unsigned char byte) {
    return key(1, std::string(1, static_cast<char>(byte)));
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
        return loneByte(lead);
    }
    for (std::size_t at = 1; at < length; ++at) {
        if (at >= input.size()) {
            return unfinished();
        }
        const auto continuation = static_cast<unsigned char>(input[at]);
        if ((continuation & 0xC0) != 0x80) {
            // A lead byte alone is a lone byte; a character broken off later is dropped.
            return at == 1 ? loneByte(lead) : swallowed(at);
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
        // Any other byte after ESC, another ESC too, begins a key of its own: Esc and then a key
        // typed quickly are two keys. Terminals that send Alt as an ESC prefix (rxvt's
        // Alt+cursor keys, ESC ESC [ A) give Esc and the key too; the program has no Alt keys.
        return key(1, std::string(1, kEsc));
    }
    if (first == 0x7F) {
        return key(1, std::string(1, '\b'));
    }
    if (first == 0x00) {
        // Ctrl-@ has no character code on a PC: it is the extended key 3.
        return key(1, extended(kCtrlAt));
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
    // Only a lone ESC or a lone byte of a character is a key of its own; the start of a sequence
    // or the first bytes of a character are dropped.
    if (unfinished_.size() == 1 &&
        (unfinished_[0] == kEsc || static_cast<unsigned char>(unfinished_[0]) >= 0x80)) {
        keys_.push_back(unfinished_);
    }
    unfinished_.clear();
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
