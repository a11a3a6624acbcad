// SPDX-License-Identifier: MIT
#include "platform/console/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

// Checks how KeyDecoder turns the bytes a terminal sends into the keys a PC program reads. A
// character is expected as a one-byte string and an extended key as the two bytes built here, NUL
// and then the code. Tables of KeyCase values, written out or generated, feed the KeySequences
// tests, which run each case whole, cut in two, byte by byte and without a final flush, through
// decode(). The Flush cases and the plain tests at the end drive a decoder directly, because they
// look at its state between calls: whether a key is ready, whether a sequence is pending, and what
// flush() and clear() leave behind.
std::string ext(int scan) {
    // The brace list makes a string of exactly two bytes. A literal beginning with NUL, converted
    // through a char pointer, would come out empty. Codes above 127 keep their bit pattern in the
    // cast: 133 becomes the byte 0x85.
    return std::string{'\0', static_cast<char>(scan)};
}
const std::string kEsc(1, '\x1b');

// Feeds every read in turn, flushes when asked (the escape delay ran out) and collects the keys.
std::vector<std::string> decode(const std::vector<std::string>& reads, bool flushAtEnd = true) {
    // A new decoder for each call, so nothing left over from one case or cut can reach the next.
    KeyDecoder decoder;
    std::vector<std::string> keys;
    for (const std::string& bytes : reads) {
        decoder.feed(bytes);
        // Ready keys are taken after every read, as a program polling the terminal would do. What
        // the read leaves unfinished stays in the decoder and must join up with the next feed().
        while (decoder.hasKey()) {
            keys.push_back(decoder.takeKey());
        }
    }
    // Without the flush, whatever still waits at the end is missing from the result. That is how a
    // caller can tell a key given at once from one that needed the escape delay.
    if (flushAtEnd) {
        decoder.flush();
        while (decoder.hasKey()) {
            keys.push_back(decoder.takeKey());
        }
    }
    return keys;
}

struct KeyCase {
    // Becomes part of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    std::string name;
    // A literal given here ends at its first NUL, so a case that sends NUL has to build the string
    // by count, as CtrlAt does.
    std::string bytes;
    std::vector<std::string> keys;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter. It
// keeps raw escape bytes out of the test listing and the failure messages.
void PrintTo(const KeyCase& keyCase, std::ostream* out) {
    *out << keyCase.name;
}

struct CaseName {
    // A template, so that the functor need not spell out GoogleTest's parameter-info type for
    // KeyCase.
    template <typename Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};

// Every table instantiated on this suite runs through all of its tests, so a new KeyCase must hold
// for each way of cutting the bytes, not just for one read.
class KeySequences : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeySequences, DecodeInOneRead) {
    // The flush at the end matters for cases such as LoneEsc, whose only byte would otherwise
    // still be waiting.
    EXPECT_EQ(decode({GetParam().bytes}), GetParam().keys);
}

// Every split point must give the same keys: a terminal or a pty may cut a sequence anywhere.
TEST_P(KeySequences, DecodeWhenSplitAcrossTwoReads) {
    const std::string& bytes = GetParam().bytes;
    // Both parts are non-empty: ESC O P is cut after byte 1 and after byte 2. A one-byte case has
    // no cut and passes without a check. With the cut after ESC, the first read ends in what looks
    // like a lone Esc key, and the decoder must hold it back until the second read.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        EXPECT_EQ(decode({bytes.substr(0, cut), bytes.substr(cut)}), GetParam().keys)
            << "split after byte " << cut;
    }
}

// A slow link delivers a sequence byte by byte.
TEST_P(KeySequences, DecodeByteByByte) {
    std::vector<std::string> reads;
    for (char byte : GetParam().bytes) {
        // Builds a string of one byte by count, so a NUL byte is fed as well.
        reads.emplace_back(1, byte);
    }
    EXPECT_EQ(decode(reads), GetParam().keys);
}

// Only a trailing ESC, or a trailing byte that may begin a character, waits for the escape
// delay; every complete sequence is a key at once, and so is an ESC that anything follows.
TEST_P(KeySequences, WaitOnlyForATrailingEscOrLead) {
    const std::string& bytes = GetParam().bytes;
    std::vector<std::string> expected = GetParam().keys;
    // The cast is needed where char is signed: 0xE9 would be negative there and miss the range
    // below.
    const auto last = bytes.empty() ? 0 : static_cast<unsigned char>(bytes.back());
    // 0xC2 to 0xF4 are the bytes that can begin a multi-byte UTF-8 character. For TwoLatinOne, E9
    // E8, the last byte is E8, so only E9 is expected before the flush.
    if (last == 0x1b || (last >= 0xc2 && last <= 0xf4)) {
        // Guards the pop_back(): a case whose input ends in a waiting byte must list that byte as
        // its last key. ASSERT rather than EXPECT, so the test stops instead of removing the wrong
        // key.
        ASSERT_EQ(expected.back(), std::string(1, static_cast<char>(last)));
        expected.pop_back();
    }
    EXPECT_EQ(decode({bytes}, false), expected);
}

// The same key may come in two forms, ESC [ or ESC O before the final letter, and both must give
// one code: Home is 71 either way. The keypad cases give plain characters, not extended keys.
INSTANTIATE_TEST_SUITE_P(
    Xterm, KeySequences,
    ::testing::Values(
        KeyCase{"F1_ss3", "\x1bOP", {ext(59)}}, KeyCase{"F4_ss3", "\x1bOS", {ext(62)}},
        KeyCase{"F5", "\x1b[15~", {ext(63)}}, KeyCase{"F6", "\x1b[17~", {ext(64)}},
        KeyCase{"F10", "\x1b[21~", {ext(68)}}, KeyCase{"F11", "\x1b[23~", {ext(133)}},
        KeyCase{"F12", "\x1b[24~", {ext(134)}}, KeyCase{"UpNormal", "\x1b[A", {ext(72)}},
        KeyCase{"DownApplication", "\x1bOB", {ext(80)}}, KeyCase{"RightCsi", "\x1b[C", {ext(77)}},
        KeyCase{"LeftSs3", "\x1bOD", {ext(75)}}, KeyCase{"HomeCsi", "\x1b[H", {ext(71)}},
        KeyCase{"EndCsi", "\x1b[F", {ext(79)}}, KeyCase{"HomeSs3", "\x1bOH", {ext(71)}},
        KeyCase{"EndSs3", "\x1bOF", {ext(79)}}, KeyCase{"Insert", "\x1b[2~", {ext(82)}},
        KeyCase{"Delete", "\x1b[3~", {ext(83)}}, KeyCase{"PageUp", "\x1b[5~", {ext(73)}},
        KeyCase{"PageDown", "\x1b[6~", {ext(81)}}, KeyCase{"KeypadEnter", "\x1bOM", {"\r"}},
        KeyCase{"KeypadDigit", "\x1bOq", {"1"}}, KeyCase{"ShiftTab", "\x1b[Z", {ext(15)}}),
    CaseName());

// These terminals number F1 to F4 as 11 to 14 instead of using letters. Home and End each have two
// numbers here, 1 or 7 and 4 or 8, which must agree with the letter forms H and F.
INSTANTIATE_TEST_SUITE_P(
    RxvtAndPutty, KeySequences,
    ::testing::Values(KeyCase{"F1", "\x1b[11~", {ext(59)}}, KeyCase{"F2", "\x1b[12~", {ext(60)}},
                      KeyCase{"F3", "\x1b[13~", {ext(61)}}, KeyCase{"F4", "\x1b[14~", {ext(62)}},
                      KeyCase{"Home", "\x1b[7~", {ext(71)}}, KeyCase{"End", "\x1b[8~", {ext(79)}},
                      KeyCase{"HomeVt", "\x1b[1~", {ext(71)}},
                      KeyCase{"EndVt", "\x1b[4~", {ext(79)}}),
    CaseName());

// Modified keys have the BIOS's codes, never the plain key's: Shift+F1-F10 84-93, Ctrl+F1-F10
// 94-103, Alt+F1-F10 104-113; F11 and F12 135 and 136 with Shift, 137 and 138 with Ctrl, 139
// and 140 with Alt. Generated for every function key in xterm's form, ESC [ 1 ; 5 P or
// ESC [ 15 ; 5 ~.
std::vector<KeyCase> xtermFunctionKeys() {
    // Indexed by the key's number less one. The first four share "1", since their final letter
    // tells them apart; the rest are told apart by the number, which skips 16 and 22.
    const char* const numbers[] = {"1",  "1",  "1",  "1",  "15", "17",
                                   "18", "19", "20", "21", "23", "24"};
    // Two base codes are needed for each modifier, because the codes of F11 and F12 do not follow
    // on from F10: plain F10 is 68 and F11 is 133.
    struct Held {
        const char* name;
        char parameter;
        int f1Code;
        int f11Code;
    };
    // The first row holds no modifier but still sends the parameter 1, so F1 arrives as ESC [ 1 ;
    // 1 P and must be the plain 59.
    const Held modifiers[] = {{"", '1', 59, 133},
                              {"Shift", '2', 84, 135},
                              {"Ctrl", '5', 94, 137},
                              {"Alt", '3', 104, 139}};
    std::vector<KeyCase> cases;
    for (const Held& held : modifiers) {
        for (int number = 1; number <= 12; ++number) {
            const std::string final = number <= 4 ? std::string(1, "PQRS"[number - 1]) : "~";
            // Ctrl+F5 gives 94 + 5 - 1 = 98, and Ctrl+F12 gives 137 + 12 - 11 = 138.
            const int code = number <= 10 ? held.f1Code + number - 1 : held.f11Code + number - 11;
            cases.push_back(
                KeyCase{std::string(held.name) + "F" + std::to_string(number),
                        std::string("\x1b[") + numbers[number - 1] + ";" + held.parameter + final,
                        {ext(code)}});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(XtermModifiedFunctionKeys, KeySequences,
                         ::testing::ValuesIn(xtermFunctionKeys()), CaseName());

// The cursor block with Shift, Ctrl and Alt in xterm's form. Shift gives the plain key, as a PC
// has no codes of its own for it.
std::vector<KeyCase> xtermCursorBlock() {
    struct Key {
        const char* name;
        const char* number;
        char final;
        int plain;
        int ctrl;
        int alt;
    };
    // Keys ending in a letter carry the number 1 as a filler before the modifier; those ending in
    // ~ are known by their number. The Alt codes are the plain ones plus 80, as in 71 and 151 for
    // Home, but the Ctrl codes follow no such step, so every code is written out.
    const Key keys[] = {{"Home", "1", 'H', 71, 119, 151},   {"Up", "1", 'A', 72, 141, 152},
                        {"PageUp", "5", '~', 73, 132, 153}, {"Left", "1", 'D', 75, 115, 155},
                        {"Right", "1", 'C', 77, 116, 157},  {"End", "1", 'F', 79, 117, 159},
                        {"Down", "1", 'B', 80, 145, 160},   {"PageDown", "6", '~', 81, 118, 161},
                        {"Insert", "2", '~', 82, 146, 162}, {"Delete", "3", '~', 83, 147, 163}};
    std::vector<KeyCase> cases;
    for (const Key& key : keys) {
        // Ctrl+Up becomes ESC [ 1 ; 5 A and must give 141; Alt+Delete becomes ESC [ 3 ; 3 ~ and
        // must give 163.
        const std::string start = std::string("\x1b[") + key.number + ";";
        cases.push_back(
            KeyCase{std::string("Shift") + key.name, start + "2" + key.final, {ext(key.plain)}});
        cases.push_back(
            KeyCase{std::string("Ctrl") + key.name, start + "5" + key.final, {ext(key.ctrl)}});
        cases.push_back(
            KeyCase{std::string("Alt") + key.name, start + "3" + key.final, {ext(key.alt)}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(XtermModifiedCursorBlock, KeySequences,
                         ::testing::ValuesIn(xtermCursorBlock()), CaseName());

// Several modifiers held: Alt before Ctrl before Shift, as the BIOS takes them.
INSTANTIATE_TEST_SUITE_P(XtermSeveralModifiers, KeySequences,
                         ::testing::Values(KeyCase{"AltShiftF3", "\x1b[1;4R", {ext(106)}},
                                           KeyCase{"CtrlShiftF3", "\x1b[1;6R", {ext(96)}},
                                           KeyCase{"CtrlAltF3", "\x1b[1;7R", {ext(106)}},
                                           KeyCase{"CtrlAltShiftF3", "\x1b[1;8R", {ext(106)}},
                                           KeyCase{"CtrlShiftUp", "\x1b[1;6A", {ext(141)}},
                                           KeyCase{"AltShiftDown", "\x1b[1;4B", {ext(160)}},
                                           KeyCase{"CtrlAltRight", "\x1b[1;7C", {ext(157)}},
                                           KeyCase{"MetaCountsAsAlt", "\x1b[1;9P", {ext(104)}},
                                           KeyCase{"ParameterOneIsPlain", "\x1b[1;1R", {ext(61)}},
                                           KeyCase{"ModifierAfterSs3", "\x1bO2P", {ext(84)}},
                                           KeyCase{
                                               "ModifierAfterSs3Numbered", "\x1bO1;5R", {ext(96)}}),
                         CaseName());

// rxvt ends numbered keys with $ for Shift, ^ for Ctrl and @ for both, sends Shift+F3-F10 (like
// the Linux console) as ESC [ 25 ~ to ESC [ 34 ~, Ctrl+arrows as ESC O a-d and Shift+arrows as
// ESC [ a-d.
INSTANTIATE_TEST_SUITE_P(
    RxvtModifiers, KeySequences,
    ::testing::Values(
        KeyCase{"ShiftF3", "\x1b[25~", {ext(86)}}, KeyCase{"ShiftF4", "\x1b[26~", {ext(87)}},
        KeyCase{"ShiftF5", "\x1b[28~", {ext(88)}}, KeyCase{"ShiftF6", "\x1b[29~", {ext(89)}},
        KeyCase{"ShiftF7", "\x1b[31~", {ext(90)}}, KeyCase{"ShiftF10", "\x1b[34~", {ext(93)}},
        KeyCase{"ShiftF11", "\x1b[23$", {ext(135)}}, KeyCase{"ShiftF12", "\x1b[24$", {ext(136)}},
        KeyCase{"CtrlF1", "\x1b[11^", {ext(94)}}, KeyCase{"CtrlF3", "\x1b[13^", {ext(96)}},
        KeyCase{"CtrlF12", "\x1b[24^", {ext(138)}}, KeyCase{"CtrlShiftF3", "\x1b[25^", {ext(96)}},
        KeyCase{"CtrlShiftF11", "\x1b[23@", {ext(137)}},
        KeyCase{"CtrlShiftDelete", "\x1b[3@", {ext(147)}},
        KeyCase{"CtrlHome", "\x1b[7^", {ext(119)}}, KeyCase{"CtrlEnd", "\x1b[8^", {ext(117)}},
        KeyCase{"CtrlPageUp", "\x1b[5^", {ext(132)}},
        KeyCase{"CtrlPageDown", "\x1b[6^", {ext(118)}},
        KeyCase{"CtrlInsert", "\x1b[2^", {ext(146)}}, KeyCase{"CtrlDelete", "\x1b[3^", {ext(147)}},
        KeyCase{"ShiftHome", "\x1b[7$", {ext(71)}},
        KeyCase{"ShiftInsertThenKey", "\x1b[2$x", {ext(82), "x"}},
        KeyCase{"CtrlUp", "\x1bOa", {ext(141)}}, KeyCase{"CtrlDown", "\x1bOb", {ext(145)}},
        KeyCase{"CtrlRight", "\x1bOc", {ext(116)}}, KeyCase{"CtrlLeft", "\x1bOd", {ext(115)}},
        KeyCase{"ShiftUp", "\x1b[a", {ext(72)}}, KeyCase{"ShiftRight", "\x1b[c", {ext(77)}}),
    CaseName());

// After ESC [ [ exactly one more byte belongs to the sequence. UnknownFinal shows it: Z is
// swallowed with the sequence, and the q after it is a key again.
INSTANTIATE_TEST_SUITE_P(LinuxConsole, KeySequences,
                         ::testing::Values(KeyCase{"F1", "\x1b[[A", {ext(59)}},
                                           KeyCase{"F3", "\x1b[[C", {ext(61)}},
                                           KeyCase{"F5", "\x1b[[E", {ext(63)}},
                                           KeyCase{"F6", "\x1b[17~", {ext(64)}},
                                           KeyCase{"UnknownFinal", "\x1b[[Zq", {"q"}}),
                         CaseName());

// A well-formed character without a usable code page byte gives no key at all, and the letter
// after it proves that decoding goes on. U+266A is dropped although code page 437 draws it at 13,
// because 13 is Enter. The letters that follow a hex escape are chosen outside a to f, since the
// compiler would read those as more digits of the escape.
INSTANTIATE_TEST_SUITE_P(Characters, KeySequences,
                         ::testing::Values(KeyCase{"Enter", "\r", {"\r"}},
                                           KeyCase{"Letters", "aZ9", {"a", "Z", "9"}},
                                           KeyCase{"CtrlC", "\x03", {"\x03"}},
                                           KeyCase{"Tab", "\t", {"\t"}},
                                           KeyCase{"BackspaceDel", "\x7f", {"\b"}},
                                           KeyCase{"CtrlAt", std::string(1, '\0'), {ext(3)}},
                                           KeyCase{"UmlautToCp437", "\xc3\xa4", {"\x84"}},
                                           KeyCase{"BoxCharToCp437", "\xe2\x95\x94", {"\xc9"}},
                                           KeyCase{"NoCp437FormDropped", "\xe2\x82\xacx", {"x"}},
                                           KeyCase{"FourByteDropped", "\xf0\x9f\x98\x80y", {"y"}},
                                           KeyCase{"LowGlyphIsNotEnter", "\xe2\x99\xaaz", {"z"}},
                                           KeyCase{"OverlongDropped", "\xe0\x80\xafs", {"s"}},
                                           // An overlong "ä" is not taken for the character.
                                           KeyCase{"OverlongLetterDropped", "\xe0\x83\xa4s", {"s"}},
                                           KeyCase{"OverlongFourBytes", "\xf0\x80\x83\xa4t", {"t"}},
                                           KeyCase{"SurrogateDropped", "\xed\xa0\x80u", {"u"}},
                                           KeyCase{"BrokenAfterContinuation", "\xe2\x95q", {"q"}}),
                         CaseName());

// A byte that cannot begin or continue a character where it stands is a key with its own code,
// so that a prompt refuses it as it refuses any other key: a Latin-1 "é" (0xE9) alone or before
// another key, a lead byte that UTF-8 never uses, a continuation byte alone.
INSTANTIATE_TEST_SUITE_P(
    LoneBytes, KeySequences,
    ::testing::Values(KeyCase{"LatinOneAlone", "\xe9", {"\xe9"}},
                      KeyCase{"LatinOneBeforeLetter", "\xe9x", {"\xe9", "x"}},
                      KeyCase{"TwoLatinOne", "\xe9\xe8", {"\xe9", "\xe8"}},
                      KeyCase{"NeverALead", "\xc0\xffq", {"\xc0", "\xff", "q"}},
                      KeyCase{"LeadThenLetter", "\xc3q\x80r", {"\xc3", "q", "\x80", "r"}}),
    CaseName());

// An ESC before another ESC is a key of its own, and the second one may begin a sequence. An ESC
// inside a sequence abandons it and starts anew, as in BrokenCsiThenKey. Unknown sequences are
// swallowed up to their final byte, including parameters, a leading ? and a space before the
// final, so none of their bytes reach a prompt as typed keys.
INSTANTIATE_TEST_SUITE_P(
    EscAndUnknown, KeySequences,
    ::testing::Values(KeyCase{"LoneEsc", kEsc, {kEsc}},
                      KeyCase{"EscTwice", "\x1b\x1b", {kEsc, kEsc}},
                      KeyCase{"EscThenLetter", "\x1bq", {kEsc, "q"}},
                      KeyCase{"EscThenEnter", "\x1b\r", {kEsc, "\r"}},
                      KeyCase{"EscThenDown", "\x1b\x1b[B", {kEsc, ext(80)}},
                      KeyCase{"EscThenDownSs3", "\x1b\x1bOB", {kEsc, ext(80)}},
                      KeyCase{"EscThenF1", "\x1b\x1bOP", {kEsc, ext(59)}},
                      KeyCase{"EscThenLinuxF1", "\x1b\x1b[[A", {kEsc, ext(59)}},
                      KeyCase{"EscThenCtrlF5", "\x1b\x1b[15;5~", {kEsc, ext(98)}},
                      KeyCase{"EscThenRxvtCtrlUp", "\x1b\x1bOa", {kEsc, ext(141)}},
                      KeyCase{"EscEscThenDown", "\x1b\x1b\x1b[B", {kEsc, kEsc, ext(80)}},
                      KeyCase{"EscThenUnfinishedCsi", "\x1b\x1b[", {kEsc}},
                      KeyCase{"KeyThenEsc", "\x1b[B\x1b", {ext(80), kEsc}},
                      KeyCase{"UnknownCsiSwallowed", "\x1b[99~q", {"q"}},
                      KeyCase{"FocusReportSwallowed", "\x1b[I", {}},
                      KeyCase{"PrivateReplySwallowed", "\x1b[?62;1;6cq", {"q"}},
                      KeyCase{"IntermediateSwallowed", "\x1b[1 qw", {"w"}},
                      KeyCase{"UnknownSs3Swallowed", "\x1bOEk", {"k"}},
                      KeyCase{"BrokenCsiThenKey", "\x1b[1\x1b[A", {ext(72)}},
                      KeyCase{"ManyKeysInOneRead", "\x1bOP\x1b[B\r", {ext(59), ext(80), "\r"}}),
    CaseName());

// The escape delay settles what has begun: only a lone ESC becomes a key.
struct FlushCase {
    const char* name;
    // Must be only the beginning of something: the test expects no key to be ready before the
    // flush.
    std::string bytes;
    std::vector<std::string> keys;
};

void PrintTo(const FlushCase& flushCase, std::ostream* out) {
    *out << flushCase.name;
}

class Flush : public ::testing::TestWithParam<FlushCase> {};

TEST_P(Flush, SettlesWhatHasBegun) {
    KeyDecoder decoder;
    decoder.feed(GetParam().bytes);
    // Pending without a ready key is the state in which a caller has to wait out the escape delay.
    EXPECT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.hasKey());
    decoder.flush();
    // Nothing may still be pending after a flush, whether it gave a key or dropped the bytes.
    EXPECT_FALSE(decoder.pending());
    std::vector<std::string> keys;
    while (decoder.hasKey()) {
        keys.push_back(decoder.takeKey());
    }
    EXPECT_EQ(keys, GetParam().keys);
}

// A lead byte alone becomes a key with its own code, but once a continuation byte has followed it,
// as in HalfCharacter, both are dropped.
INSTANTIATE_TEST_SUITE_P(Cases, Flush,
                         ::testing::Values(FlushCase{"LoneEsc", kEsc, {kEsc}},
                                           FlushCase{"CsiStart", "\x1b[", {}},
                                           FlushCase{"Ss3Start", "\x1bO", {}},
                                           FlushCase{"CsiWithParameters", "\x1b[15", {}},
                                           FlushCase{"LinuxStart", "\x1b[[", {}},
                                           FlushCase{"HalfCharacter", "\xe2\x95", {}},
                                           FlushCase{"LeadByteAlone", "\xe9", {"\xe9"}}),
                         CaseName());

TEST(KeyDecoder, GivesNothingWhenNothingWasTyped) {
    KeyDecoder decoder;
    EXPECT_FALSE(decoder.pending());
    // Taking a key when none is ready gives an empty string, so it can be told from Ctrl+@, which
    // is the two bytes NUL and 3. A flush with nothing begun adds no key either.
    EXPECT_EQ(decoder.takeKey(), "");
    decoder.flush();
    EXPECT_EQ(decoder.takeKey(), "");
}

TEST(KeyDecoder, ClearDropsKeysAndUnfinishedSequence) {
    KeyDecoder decoder;
    // Leaves two finished keys in the queue and a sequence cut off after its parameter, so clear()
    // has both kinds of state to drop.
    decoder.feed("ab\x1b[1");
    decoder.clear();
    EXPECT_FALSE(decoder.hasKey());
    EXPECT_FALSE(decoder.pending());
    // Were the old ESC [ 1 still held, this A would complete it as an Up key instead of arriving
    // as a letter.
    decoder.feed("A");
    EXPECT_EQ(decoder.takeKey(), "A");
}

TEST(KeyDecoder, GivesUpOnEndlessSequence) {
    KeyDecoder decoder;
    // Forty parameter digits and no final byte. The decoder must stop waiting by itself, without a
    // flush, or a stream of such bytes could hold back later keys and grow without end.
    decoder.feed("\x1b[" + std::string(40, '1'));
    EXPECT_FALSE(decoder.pending());
    // Drops whatever the first sequence left, so the ESC O form is checked from a fresh state.
    decoder.clear();
    decoder.feed("\x1bO" + std::string(40, '2'));
    EXPECT_FALSE(decoder.pending());
}

}  // namespace
}  // namespace tavro
