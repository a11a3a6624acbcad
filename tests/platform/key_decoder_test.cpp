/*
 * Checks how KeyDecoder turns the bytes a terminal sends into DOS-style keys: a character, or a
 * zero byte followed by a scan code. Tables of byte strings and expected keys run through three
 * tests: in one read, cut in two at each possible place, and without the final flush. A second
 * table covers input that is still unfinished when flush() is called. Callers feed bytes, take
 * keys while hasKey() holds, and call flush() once the escape delay has run out, because until
 * then an ESC at the end may still begin a sequence.
 */
#include "platform/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

// Builds the two-byte form of a key without a character; ext(59) is F1. The braces make a string
// of exactly these two chars, whereas a literal starting with a zero byte would convert to an
// empty string.
std::string ext(int scan) {
    return std::string{'\0', static_cast<char>(scan)};
}
const std::string kEsc(1, '\x1b');

// Feeds every read in turn, flushes when asked (the escape delay ran out) and collects the keys.
std::vector<std::string> decode(const std::vector<std::string>& reads, bool flushAtEnd = true) {
    // One decoder serves the whole list of reads, so a sequence begun in one read can end in the
    // next.
    KeyDecoder decoder;
    std::vector<std::string> keys;
    for (const std::string& bytes : reads) {
        decoder.feed(bytes);
        while (decoder.hasKey()) {
            keys.push_back(decoder.takeKey());
        }
    }
    // Without the flush, an ESC at the end stays in the decoder and gives no key, which is what
    // WaitOnlyForATrailingEsc looks at.
    if (flushAtEnd) {
        decoder.flush();
        while (decoder.hasKey()) {
            keys.push_back(decoder.takeKey());
        }
    }
    return keys;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
};

// Shows the case's name in test output instead of a dump of raw control bytes.
void PrintTo(const KeyCase& keyCase, std::ostream* out) {
    *out << keyCase.name;
}

// Names each test after its case. GoogleTest wants these names unique within one instantiation and
// made of letters, digits and underscores.
struct CaseName {
    // A template, so that it serves both KeyCase and FlushCase; all it needs is a `name` in the
    // parameter.
    template <typename Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};

class KeySequences : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeySequences, DecodeInOneRead) {
    EXPECT_EQ(decode({GetParam().bytes}), GetParam().keys);
}

// Every split point must give the same keys: a terminal or a pty may cut a sequence anywhere.
TEST_P(KeySequences, DecodeWhenSplitAcrossTwoReads) {
    const std::string& bytes = GetParam().bytes;
    // Both parts are non-empty: the five bytes of F5 are cut in four places, while a one-byte case
    // runs no round at all. No flush comes between the parts, so even a cut right after ESC must
    // not give an Escape key.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        EXPECT_EQ(decode({bytes.substr(0, cut), bytes.substr(cut)}), GetParam().keys)
            << "split after byte " << cut;
    }
}

// Only a trailing ESC waits for the escape delay; every complete sequence is a key at once.
TEST_P(KeySequences, WaitOnlyForATrailingEsc) {
    const std::string& bytes = GetParam().bytes;
    std::vector<std::string> expected = GetParam().keys;
    // Takes one expected Escape off for each ESC at the end of the input. "\x1b\x1b" leaves no
    // keys, "\x1b[B\x1b" leaves only Down, and "\x1bq" keeps both keys because the q has already
    // settled its ESC.
    for (auto at = bytes.rbegin(); at != bytes.rend() && *at == '\x1b'; ++at) {
        // Guards the table itself: input that ends in ESC must list an Escape key last.
        ASSERT_EQ(expected.back(), kEsc);
        expected.pop_back();
    }
    EXPECT_EQ(decode({bytes}, false), expected);
}

// Modifiers are dropped: Shift-F1 ("1;2P") and Ctrl-F5 ("15;5~") give the same scan codes as the
// plain keys. Arrows, Home and End are expected in both the "[" and the "O" form.
INSTANTIATE_TEST_SUITE_P(
    Xterm, KeySequences,
    ::testing::Values(
        KeyCase{"F1_ss3", "\x1bOP", {ext(59)}}, KeyCase{"F4_ss3", "\x1bOS", {ext(62)}},
        KeyCase{"F5", "\x1b[15~", {ext(63)}}, KeyCase{"F6", "\x1b[17~", {ext(64)}},
        KeyCase{"F10", "\x1b[21~", {ext(68)}}, KeyCase{"F11", "\x1b[23~", {ext(133)}},
        KeyCase{"F12", "\x1b[24~", {ext(134)}}, KeyCase{"ShiftF1", "\x1b[1;2P", {ext(59)}},
        KeyCase{"CtrlF5", "\x1b[15;5~", {ext(63)}}, KeyCase{"UpNormal", "\x1b[A", {ext(72)}},
        KeyCase{"DownApplication", "\x1bOB", {ext(80)}}, KeyCase{"RightCsi", "\x1b[C", {ext(77)}},
        KeyCase{"LeftSs3", "\x1bOD", {ext(75)}}, KeyCase{"CtrlUp", "\x1b[1;5A", {ext(72)}},
        KeyCase{"HomeCsi", "\x1b[H", {ext(71)}}, KeyCase{"EndCsi", "\x1b[F", {ext(79)}},
        KeyCase{"HomeSs3", "\x1bOH", {ext(71)}}, KeyCase{"EndSs3", "\x1bOF", {ext(79)}},
        KeyCase{"Insert", "\x1b[2~", {ext(82)}}, KeyCase{"Delete", "\x1b[3~", {ext(83)}},
        KeyCase{"PageUp", "\x1b[5~", {ext(73)}}, KeyCase{"PageDown", "\x1b[6~", {ext(81)}},
        KeyCase{"KeypadEnter", "\x1bOM", {"\r"}}, KeyCase{"KeypadDigit", "\x1bOq", {"1"}},
        KeyCase{"ShiftTab", "\x1b[Z", {ext(15)}}),
    CaseName());

// Here `$` and `^` end a sequence just as `~` does, so in "\x1b[2$x" the x is a key of its own.
// Lower-case finals mark shifted or control arrows, and an extra ESC in front of a sequence is
// dropped instead of becoming an Escape key.
INSTANTIATE_TEST_SUITE_P(
    RxvtAndPutty, KeySequences,
    ::testing::Values(
        KeyCase{"F1", "\x1b[11~", {ext(59)}}, KeyCase{"F2", "\x1b[12~", {ext(60)}},
        KeyCase{"F3", "\x1b[13~", {ext(61)}}, KeyCase{"F4", "\x1b[14~", {ext(62)}},
        KeyCase{"Home", "\x1b[7~", {ext(71)}}, KeyCase{"End", "\x1b[8~", {ext(79)}},
        KeyCase{"HomeVt", "\x1b[1~", {ext(71)}}, KeyCase{"EndVt", "\x1b[4~", {ext(79)}},
        KeyCase{"ShiftInsertThenKey", "\x1b[2$x", {ext(82), "x"}},
        KeyCase{"CtrlF3", "\x1b[13^", {ext(61)}}, KeyCase{"ShiftUp", "\x1b[a", {ext(72)}},
        KeyCase{"CtrlLeft", "\x1bOd", {ext(75)}}, KeyCase{"AltDown", "\x1b\x1b[B", {ext(80)}}),
    CaseName());

// After a second "[" exactly one more byte belongs to the sequence. An unknown one, such as Z, is
// swallowed with it, and the q behind it is a key again.
INSTANTIATE_TEST_SUITE_P(LinuxConsole, KeySequences,
                         ::testing::Values(KeyCase{"F1", "\x1b[[A", {ext(59)}},
                                           KeyCase{"F3", "\x1b[[C", {ext(61)}},
                                           KeyCase{"F5", "\x1b[[E", {ext(63)}},
                                           KeyCase{"F6", "\x1b[17~", {ext(64)}},
                                           KeyCase{"UnknownFinal", "\x1b[[Zq", {"q"}}),
                         CaseName());

// Input is UTF-8 and keys are code page 437 bytes. U+266A is dropped because its place in that
// code page is 13, the same byte as Enter. A lead byte without its continuation is lost alone: in
// "\xc3q" the q survives. The letters after hex escapes are not hex digits, since one would be
// read as part of the escape.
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
                                           KeyCase{"BrokenUtf8Dropped", "\xc3q\x80r", {"q", "r"}},
                                           KeyCase{"OverlongDropped", "\xe0\x80\xafs", {"s"}}),
                         CaseName());

// Unknown sequences must vanish up to and including their final byte, or their tails would appear
// as typed letters. In "\x1b[1 qw" the blank does not end the sequence, so q is its final byte and
// only w is a key. An ESC inside a sequence drops that sequence and starts a new one, so
// "\x1b[1\x1b[A" is just Up.
INSTANTIATE_TEST_SUITE_P(
    EscAndUnknown, KeySequences,
    ::testing::Values(KeyCase{"LoneEsc", kEsc, {kEsc}},
                      KeyCase{"EscTwice", "\x1b\x1b", {kEsc, kEsc}},
                      KeyCase{"EscThenLetter", "\x1bq", {kEsc, "q"}},
                      KeyCase{"EscThenEnter", "\x1b\r", {kEsc, "\r"}},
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
    std::string bytes;
    // What flush() must give; empty for a sequence or character that was cut short.
    std::vector<std::string> keys;
};

void PrintTo(const FlushCase& flushCase, std::ostream* out) {
    *out << flushCase.name;
}

class Flush : public ::testing::TestWithParam<FlushCase> {};

TEST_P(Flush, SettlesWhatHasBegun) {
    KeyDecoder decoder;
    decoder.feed(GetParam().bytes);
    // Before the flush each case must be undecided: something is held back, but no key is offered
    // yet, not even for a lone ESC.
    EXPECT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.hasKey());
    decoder.flush();
    EXPECT_FALSE(decoder.pending());
    std::vector<std::string> keys;
    while (decoder.hasKey()) {
        keys.push_back(decoder.takeKey());
    }
    EXPECT_EQ(keys, GetParam().keys);
}

// Two ESCs alone become two Escape keys, but once "[" follows them they are the start of a
// sequence, and the flush drops all three bytes. "\xe2\x95" is the first two bytes of a three-byte
// character.
INSTANTIATE_TEST_SUITE_P(Cases, Flush,
                         ::testing::Values(FlushCase{"LoneEsc", kEsc, {kEsc}},
                                           FlushCase{"EscEsc", "\x1b\x1b", {kEsc, kEsc}},
                                           FlushCase{"CsiStart", "\x1b[", {}},
                                           FlushCase{"Ss3Start", "\x1bO", {}},
                                           FlushCase{"CsiWithParameters", "\x1b[15", {}},
                                           FlushCase{"LinuxStart", "\x1b[[", {}},
                                           FlushCase{"AltPrefixedStart", "\x1b\x1b[", {}},
                                           FlushCase{"HalfCharacter", "\xe2\x95", {}}),
                         CaseName());

// takeKey() may be called with no key waiting and then returns an empty string. A flush with
// nothing begun must not invent an Escape key.
TEST(KeyDecoder, GivesNothingWhenNothingWasTyped) {
    KeyDecoder decoder;
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.takeKey(), "");
    decoder.flush();
    EXPECT_EQ(decoder.takeKey(), "");
}

TEST(KeyDecoder, ClearDropsKeysAndUnfinishedSequence) {
    KeyDecoder decoder;
    // Leaves two finished keys and a half-read sequence, so that clear() has both kinds of state
    // to drop.
    decoder.feed("ab\x1b[1");
    decoder.clear();
    EXPECT_FALSE(decoder.hasKey());
    EXPECT_FALSE(decoder.pending());
    // Had the "\x1b[1" survived, this A would complete it as a cursor key; after clear() it has to
    // be a plain letter.
    decoder.feed("A");
    EXPECT_EQ(decoder.takeKey(), "A");
}

// A sequence that never ends must not hold the decoder up for good: 40 parameter bytes without a
// final one make it give up by itself, without flush(). The "[" and "O" forms are checked
// separately, with clear() between them so that the second starts fresh.
TEST(KeyDecoder, GivesUpOnEndlessSequence) {
    KeyDecoder decoder;
    decoder.feed("\x1b[" + std::string(40, '1'));
    EXPECT_FALSE(decoder.pending());
    decoder.clear();
    decoder.feed("\x1bO" + std::string(40, '2'));
    EXPECT_FALSE(decoder.pending());
}

}  // namespace
}  // namespace tavro
