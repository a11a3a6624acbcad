// SPDX-License-Identifier: MIT
#include "logo/progress_report.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tavro {
namespace {

const TriedStep kOver{{Diffused{1}}, 119'534, std::nullopt};
const TriedStep kFits{{OrderedPatterns{0.004F, 0.6F}}, 59'822, 27.94};
const TriedStep kExact{{PlainColours{}}, 1'000, std::numeric_limits<double>::infinity()};
// A description longer than any column the others have.
const TriedStep kRefined{{LightRuns{0.00002F, 0.6F}, true, true}, 21'822, 20.41};

// The size and the measure keep their columns whatever the step's description: it comes last.
TEST(ProgressReport, StepLinesKeepTheirColumns) {
    EXPECT_EQ(stepLine(kOver), "   119,534 bytes            diffuse 100%");
    EXPECT_EQ(stepLine(kFits),
              "    59,822 bytes  27.9 dB   ordered, runs merged at 0.004, 60% carried down");
    EXPECT_EQ(stepLine(kExact), "     1,000 bytes  exact     none");
    const std::string refined = stepLine(kRefined);
    EXPECT_EQ(refined.substr(0, 28), "    21,822 bytes  20.4 dB   ");
    EXPECT_EQ(refined.substr(28), describeStep(kRefined.step));
}

// What each verbosity shows, on a terminal and elsewhere, for the reading, two steps and the end.
TEST(ProgressReport, EachVerbosityOnATerminalAndElsewhere) {
    const std::string reading = "Reading in.png ...";
    const std::string fits = stepLine(kFits);
    const std::string over = stepLine(kOver);
    const std::string list = "Steps:\n" + fits + "\n" + over + "\n";
    const struct {
        const char* name;
        Verbosity verbosity;
        bool terminal;
        std::string shown;
    } cases[] = {
        {"quiet_elsewhere", Verbosity::Quiet, false, ""},
        {"quiet_on_a_terminal", Verbosity::Quiet, true, ""},
        {"normal_elsewhere", Verbosity::Normal, false, ""},
        // One line rewritten: each shorter text covers what is left of the longer one, and the
        // end leaves the line empty with the cursor at its start.
        {"normal_on_a_terminal", Verbosity::Normal, true,
         "\r" + reading + "\r" + fits + "\r" + over + std::string(fits.size() - over.size(), ' ') +
             "\r" + std::string(fits.size(), ' ') + "\r"},
        {"verbose_elsewhere", Verbosity::Verbose, false, list},
        {"verbose_on_a_terminal", Verbosity::Verbose, true,
         "\r" + reading + "\r" + std::string(reading.size(), ' ') + "\r" + list},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        std::string shown;
        ProgressReport report(example.verbosity, example.terminal,
                              [&shown](std::string_view text) { shown += text; });
        report.reading("in.png");
        report.start();
        report.step(kFits);
        report.step(kOver);
        report.finish();
        EXPECT_EQ(shown, example.shown);
    }
}

// A line as wide as the terminal or wider would wrap, and each carriage return would then go
// back only to its last row: on an 80-column terminal the long steps left a stale row above
// every update. Cut to the width less one column, each update covers the one before.
TEST(ProgressReport, TheUpdatingLineStaysWithinTheTerminalsWidth) {
    ASSERT_GT(stepLine(kRefined).size(), 80U) << stepLine(kRefined);
    for (const std::size_t columns : {80U, 40U}) {
        std::string shown;
        ProgressReport report(
            Verbosity::Normal, true, [&shown](std::string_view text) { shown += text; }, columns);
        report.step(kRefined);
        report.step(kRefined);
        report.finish();
        const std::string cut = stepLine(kRefined).substr(0, columns - 1);
        EXPECT_EQ(shown, "\r" + cut + "\r" + cut + "\r" + std::string(columns - 1, ' ') + "\r");
    }
}

}  // namespace
}  // namespace tavro
