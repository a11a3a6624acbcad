// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "logo/budget_search.hpp"

namespace tavro {

// "  ordered, runs merged at 0.004        63,466 bytes" with ", 27.9 dB" for a picture that fits.
std::string stepLine(const TriedStep& tried);

// Shows each step as it is tried. On a terminal one line is rewritten in place (a carriage
// return, the new text, blanks over what is left of the old), cut to the terminal's width less
// one column: a longer one would wrap, and the carriage return would then go back only to its
// last row, leaving the rest on the screen. Elsewhere each step is a line of its own, whole,
// which keeps a log or a pipe readable and the same from run to run.
class ProgressReport {
  public:
    using Writer = std::function<void(std::string_view)>;

    ProgressReport(bool terminal, Writer write, std::size_t columns = 80)
        : terminal_(terminal), write_(std::move(write)), columns_(columns) {}

    void start();
    void step(const TriedStep& tried);
    // Clears the updating line, so that what comes next starts a line of its own.
    void finish();

  private:
    bool terminal_;
    Writer write_;
    std::size_t columns_;
    std::size_t shown_ = 0;  // the length of the line on the terminal
};

}  // namespace tavro
