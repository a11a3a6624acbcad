// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "logo/budget_search.hpp"
#include "logo/logo_options.hpp"
#include "logo/progress_report.hpp"
#include "picture/bitmap.hpp"

namespace tavro {

// Exit statuses besides 0 and kLogoMisuseStatus.
inline constexpr int kLogoFailureStatus = 1;
inline constexpr int kLogoCheckFailedStatus = 3;

// Success when the file about to be written is the picture that was made, otherwise why not:
// decoded again it must pass checkStartupPicture within `budget` and show exactly `pixels`.
Expected<Success, std::string> checkMadePicture(std::span<const std::uint8_t> file,
                                                std::span<const std::uint8_t> pixels,
                                                std::uintmax_t budget);

// The end of the report, after the steps: what was written and, with `verbose`, the step kept
// before it. Empty when nothing was kept.
std::string describeOutcome(const BudgetOutcome& outcome, const std::string& output,
                            std::uintmax_t budget, bool verbose = false);

// Where the report goes as the work goes on (standard error), whether that is a terminal, and
// how wide it is.
struct ProgressSink {
    bool terminal = false;
    std::size_t columns = 80;
    ProgressReport::Writer write;
};

// The whole conversion for a parsed command line: budget, image, steps, check, file, preview.
// Without `progress` the report is put into the run's standard error, as it would be into a
// file. Its standard output stays empty: with OUTPUT "-" the picture goes there, written
// directly.
CommandLineReply runLogo(const LogoOptions& options, const ProgressSink* progress = nullptr);

// The program for its arguments (those after its name).
CommandLineReply runLogo(std::span<const std::string_view> arguments,
                         const ProgressSink* progress = nullptr);

}  // namespace tavro
