// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console/console_backend.hpp"

namespace tavro {

// Thrown when a test's key script runs out during a key wait: the program would wait forever.
struct KeyScriptExhausted : std::runtime_error {
    KeyScriptExhausted() : std::runtime_error("key wait with no scripted key left") {}
};

// A back end for tests: scripted keys in, a copy of the presented screen out. Scripted keys wait
// at the "terminal" until a pollKey or waitKey reads it, which takes in every key there at once,
// as one read of a real terminal takes in what was typed; heldKey gives only keys taken in.
class HeadlessBackend : public ConsoleBackend {
  public:
    HeadlessBackend() = default;
    explicit HeadlessBackend(std::vector<std::string> keys);

    void pushKey(std::string keyText) { keys_.push_back(std::move(keyText)); }
    // A key that reaches the terminal only once it has been read `reads` times.
    void typeAfterReads(int reads, std::string keyText) {
        later_.push_back({reads, std::move(keyText)});
    }

    void present(const ScreenCells& cells) override;
    std::string pollKey() override;
    std::string heldKey() override;
    std::string waitKey() override;
    void discardKeys() override {
        keys_.clear();
        held_.clear();
    }
    void beep() override { ++beeps_; }

    const ScreenCells& presented() const { return presented_; }
    int beeps() const { return beeps_; }
    int presents() const { return presents_; }
    std::size_t keysLeft() const { return keys_.size() + held_.size(); }
    // How often pollKey and waitKey read the terminal: only when no key was held.
    int terminalReads() const { return terminalReads_; }

  private:
    struct LaterKey {
        int reads;
        std::string keyText;
    };
    std::deque<std::string> keys_;
    std::deque<std::string> held_;
    std::vector<LaterKey> later_;
    int terminalReads_ = 0;
    ScreenCells presented_{};
    int beeps_ = 0;
    int presents_ = 0;
};

// Text of one row (1-25) as UTF-8, all 80 cells.
std::string rowText(const ScreenCells& cells, int row);

// The whole screen as 25 lines of UTF-8 text with trailing blanks removed, joined by '\n'.
std::string screenText(const ScreenCells& cells);

// The colours of the whole screen as 25 lines of 80 two-character cells: a hex foreground digit
// and a background digit, e.g. "F0" for bright white on black. Joined by '\n'.
std::string screenColors(const ScreenCells& cells);

}  // namespace tavro
