// SPDX-License-Identifier: MIT
#include "logo/progress_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.hpp"

namespace tavro {

namespace {

// Wide enough for the longest step's description, so that the sizes line up without knowing
// the steps to come.
constexpr std::size_t kStepColumn = 48;
// Counts are right-aligned: 63,466 takes 6 characters and gets 2 blanks before it. A count longer
// than 8 is kept whole and makes the line wider.
constexpr std::size_t kBytesColumn = 8;

}  // namespace

std::string stepLine(const TriedStep& tried) {
    const std::string step = describeStep(tried.step);
    const std::string bytes = withThousands(tried.bytes);
    std::string line = "  " + step;
    // A step of 45 characters gets 3 blanks and one of 50 gets 1, so the subtraction stays above
    // zero and a long step never touches its size.
    line += std::string(std::max(kStepColumn, step.size() + 1) - step.size(), ' ');
    line += std::string(kBytesColumn - std::min(kBytesColumn, bytes.size()), ' ');
    line += bytes + " bytes";
    if (tried.blurredPsnr) {
        if (std::isinf(*tried.blurredPsnr)) {
            line += ", exact";
        } else {
            char decibels[32];
            std::snprintf(decibels, sizeof decibels, ", %.1f dB", *tried.blurredPsnr);
            line += decibels;
        }
    }
    return line;
}

void ProgressReport::start() {
    if (!terminal_) {
        write_("Steps:\n");
    }
}

void ProgressReport::step(const TriedStep& tried) {
    std::string line = stepLine(tried);
    if (!terminal_) {
        write_(line + "\n");
        return;
    }
    // At 80 columns the text is cut to 79. A width of 0 or 1 counts as 2, since 0 - 1 would wrap
    // round to a huge size and cut nothing.
    line.resize(std::min(line.size(), std::max<std::size_t>(columns_, 2) - 1));
    write_("\r" + line + std::string(shown_ > line.size() ? shown_ - line.size() : 0, ' '));
    // Keeps the longest length so far, not the latest, so finish() blanks enough; after that the
    // count starts again from 0.
    shown_ = std::max(shown_, line.size());
}

void ProgressReport::finish() {
    if (terminal_ && shown_ > 0) {
        write_("\r" + std::string(shown_, ' ') + "\r");
        shown_ = 0;
    }
}

}  // namespace tavro
