// SPDX-License-Identifier: MIT
#include "logo/progress_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.hpp"

namespace tavro {

namespace {

// Wide enough for the size of any step ("1,234,567") and for any blurred PSNR ("100.0 dB").
constexpr std::size_t kBytesColumn = 9;
constexpr std::size_t kPsnrColumn = 8;

}  // namespace

std::string stepLine(const TriedStep& tried) {
    const std::string bytes = withThousands(tried.bytes);
    std::string psnr;
    if (tried.blurredPsnr) {
        if (std::isinf(*tried.blurredPsnr)) {
            psnr = "exact";
        } else {
            char decibels[32];
            std::snprintf(decibels, sizeof decibels, "%.1f dB", *tried.blurredPsnr);
            psnr = decibels;
        }
    }
    // The min keeps the unsigned subtraction from wrapping when the text is wider than its column;
    // such a line only shifts right. "63,466" has 6 characters, so 3 blanks join the leading one.
    std::string line = " " + std::string(kBytesColumn - std::min(kBytesColumn, bytes.size()), ' ');
    line += bytes + " bytes  " + psnr;
    line += std::string(kPsnrColumn - std::min(kPsnrColumn, psnr.size()), ' ');
    return line + "  " + describeStep(tried.step);
}

void ProgressReport::reading(std::string_view input) {
    if (terminal_ && verbosity_ != Verbosity::Quiet) {
        update("Reading " + printable(input) + " ...");
    }
}

void ProgressReport::start() {
    // The updating line is left to the first step to cover.
    if (verbosity_ == Verbosity::Verbose) {
        // Wipes a "Reading" line still on the terminal, or the heading would be written on the end
        // of it.
        finish();
        write_("Steps:\n");
    }
}

void ProgressReport::step(const TriedStep& tried) {
    if (verbosity_ == Verbosity::Verbose) {
        write_(stepLine(tried) + "\n");
    } else if (terminal_ && verbosity_ == Verbosity::Normal) {
        update(stepLine(tried));
    }
}

void ProgressReport::update(std::string line) {
    // Taking at least 2 columns leaves room for one character and keeps a width of 0 from wrapping
    // to a huge length. 80 columns cut the line to 79.
    line.resize(std::min(line.size(), std::max<std::size_t>(columns_, 2) - 1));
    write_("\r" + line + std::string(shown_ > line.size() ? shown_ - line.size() : 0, ' '));
    // Keeps the longest length since the last finish(), not the latest: after 60 characters, a
    // line of 40 gets 20 blanks and this stays 60.
    shown_ = std::max(shown_, line.size());
}

void ProgressReport::finish() {
    if (shown_ > 0) {
        write_("\r" + std::string(shown_, ' ') + "\r");
        shown_ = 0;
    }
}

}  // namespace tavro
