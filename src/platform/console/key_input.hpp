// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/console/key_decoder.hpp"

namespace tavro {

// Key bytes from a terminal's input descriptor, handed to the pure KeyDecoder. A wake
// descriptor (a pipe that signal handlers write to) ends a wait early. Another platform feeds
// the same decoder from a source of its own.
class KeyInput {
  public:
    enum class Wait { Bytes, Woken, TimedOut, Ended };

    KeyInput(int inputDescriptor, int wakeDescriptor)
        : input_(inputDescriptor), wake_(wakeDescriptor) {}

    // Waits up to `timeoutMilliseconds` (-1: no limit) and feeds what arrives to the decoder.
    // Without `keysWanted` typed keys stay in the terminal's queue and only a hang-up or an
    // error of the input is watched. Ended: the input is gone (end of file, an error, a
    // hang-up), as after SIGHUP.
    Wait wait(int timeoutMilliseconds, bool keysWanted);
    void setWakeDescriptor(int wakeDescriptor) { wake_ = wakeDescriptor; }

    KeyDecoder& decoder() { return decoder_; }

  private:
    int input_;
    int wake_;
    KeyDecoder decoder_;
};

}  // namespace tavro
