// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "logo/budget_search.hpp"

namespace tavro {

// How much the program says on standard error besides its problems: nothing; the step being
// tried on a terminal and the result; or every step, one line each, and the step kept.
enum class Verbosity { Quiet, Normal, Verbose };

// "   63,466 bytes  27.9 dB   ordered, runs merged at 0.004": the size, the blurred PSNR of a
// picture that fits ("exact" when it shows the image exactly, blanks when it does not fit) and
// the step last, so that no description, however long, moves the columns.
std::string stepLine(const TriedStep& tried);

// Shows the work as it goes. On a terminal one line is rewritten in place (a carriage return,
// the new text, blanks over what is left of the old), cut to the terminal's width less one
// column: a longer one would wrap, and the carriage return would then go back only to its last
// row, leaving the rest on the screen. Verbose, each step is a line of its own, whole, which
// keeps a log readable and the same from run to run; elsewhere, without a terminal, the steps
// are not shown.
class ProgressReport {
  public:
    using Writer = std::function<void(std::string_view)>;

    ProgressReport(Verbosity verbosity, bool terminal, Writer write, std::size_t columns = 80)
        : verbosity_(verbosity), terminal_(terminal), write_(std::move(write)), columns_(columns) {}

    // Before the image is decoded, on a terminal: a large one takes seconds.
    void reading(std::string_view input);
    void start();
    void step(const TriedStep& tried);
    // Clears the updating line, so that what comes next starts a line of its own.
    void finish();

  private:
    void update(std::string line);

    Verbosity verbosity_;
    bool terminal_;
    Writer write_;
    std::size_t columns_;
    std::size_t shown_ = 0;  // the length of the line on the terminal
};

}  // namespace tavro
