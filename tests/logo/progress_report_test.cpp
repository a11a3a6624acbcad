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

}  // namespace
}  // namespace tavro
