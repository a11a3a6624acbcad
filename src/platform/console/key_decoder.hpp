// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace tavro {

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
inline constexpr int kEscapeDelayMilliseconds = 25;

// Turns the bytes a UTF-8 terminal sends into key texts: one code page 437 character for a key
// with a character code, or character 0 and the PC scan code for an extended key. Knows the key
// sequences of xterm and VTE, rxvt and PuTTY and the Linux console whatever TERM says, so that no
// terminal's function or cursor key is ever taken for Esc. A key held with Shift, Ctrl or Alt
// gets the scan code a PC gives it, never the plain key's. Pure: it never reads or waits; the
// caller reports with `flush` that the escape delay ran out.
class KeyDecoder {
  public:
    // Decodes more bytes; a sequence may be split over several calls.
    void feed(std::string_view bytes);

    // No byte followed within the escape delay: a lone ESC becomes Esc, a lone byte of 0x80 or
    // above a key with that code, and an unfinished sequence or character is dropped.
    void flush();

    // True while the bytes so far begin a sequence or character that is not finished.
    bool pending() const { return !unfinished_.empty(); }

    bool hasKey() const { return !keys_.empty(); }

    // The oldest decoded key text, or "" when there is none.
    std::string takeKey();

    // Drops decoded keys and any unfinished sequence.
    void clear();

  private:
    void decode();

    std::string unfinished_;
    std::deque<std::string> keys_;
};

}  // namespace tavro
