// SPDX-License-Identifier: MIT
#include "logo/progress_report.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tavro {
namespace {

TEST(ProgressReport, OneLinePerStepElsewhereOneUpdatingLineOnATerminal) {
    const TriedStep over{{Dither::Diffuse, 1, 0}, 119'534, std::nullopt};
    const TriedStep fits{{Dither::Ordered, 0.6F, 0.004F}, 59'822, 27.94};
    const TriedStep exact{{Dither::None, 0, 0}, 1'000, std::numeric_limits<double>::infinity()};
    EXPECT_EQ(stepLine(over), "  diffuse 100%" + std::string(36, ' ') + " 119,534 bytes");
    EXPECT_EQ(stepLine(fits),
              "  ordered, runs merged at 0.004, 60% carried down   59,822 bytes, 27.9 dB");
    EXPECT_EQ(stepLine(exact), "  none" + std::string(44, ' ') + "   1,000 bytes, exact");

    for (const bool terminal : {false, true}) {
        std::string shown;
        ProgressReport report(terminal, [&shown](std::string_view text) { shown += text; });
        report.start();
        report.step(fits);
        report.step(over);
        report.finish();
        if (!terminal) {
            EXPECT_EQ(shown, "Steps:\n" + stepLine(fits) + "\n" + stepLine(over) + "\n");
            continue;
        }
        // The shorter line covers what is left of the longer one, and the end leaves the line
        // empty with the cursor at its start.
        const std::size_t longer = stepLine(fits).size();
        EXPECT_EQ(shown, "\r" + stepLine(fits) + "\r" + stepLine(over) +
                             std::string(longer - stepLine(over).size(), ' ') + "\r" +
                             std::string(longer, ' ') + "\r");
    }
}

// A line as wide as the terminal or wider would wrap, and each carriage return would then go
// back only to its last row: on an 80-column terminal the long steps left a stale row above
// every update. Cut to the width less one column, each update covers the one before.
TEST(ProgressReport, TheUpdatingLineStaysWithinTheTerminalsWidth) {
    const TriedStep refined{
        {Dither::Diffuse, 0.6F, 0.00002F, StepKind::LightRuns, true}, 21'822, 20.41};
    ASSERT_GT(stepLine(refined).size(), 80U) << stepLine(refined);
    for (const std::size_t columns : {80U, 40U}) {
        std::string shown;
        ProgressReport report(
            true, [&shown](std::string_view text) { shown += text; }, columns);
        report.step(refined);
        report.step(refined);
        report.finish();
        const std::string cut = stepLine(refined).substr(0, columns - 1);
        EXPECT_EQ(shown, "\r" + cut + "\r" + cut + "\r" + std::string(columns - 1, ' ') + "\r");
    }
}

}  // namespace
}  // namespace tavro
