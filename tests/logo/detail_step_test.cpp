// SPDX-License-Identifier: MIT
#include "logo/detail_step.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavro {
namespace {

// Builds steps by hand, with no image mapped, and checks from two tables the exact text
// describeStep gives a step and which pairs sameFamily groups. The second test also names a
// failing pair through describeStep. The checks are EXPECTs, so one wrong row does not hide the
// rows after it.
TEST(DetailStep, StepsDescribeThemselves) {
    struct Case {
        DetailStep step;
        std::string text;
    };
    // A share carried down is told only when runs are merged: with 0.6F, weight 0 gives plain
    // "ordered", weight 0.004F adds "60% carried down".
    const Case cases[] = {
        {{Diffused{0.75F}}, "diffuse 75%"},
        {{OrderedPatterns{}}, "ordered"},
        {{OrderedPatterns{0, 0.6F}}, "ordered"},
        {{PlainColours{0.004F}}, "none, runs merged at 0.004"},
        {{OrderedPatterns{0.004F, 0.6F}}, "ordered, runs merged at 0.004, 60% carried down"},
        {{LinearDiffusion{1, 0.01F, false}}, "linear 100%, runs held at 0.01"},
        {{LinearDiffusion{1, 0, true}}, "linear by sRGB 100%"},
        {{LightRuns{0.00002F, 0.6F}}, "runs in light at 2e-05, 60% carried down"},
        {{RowPatterns{}, true}, "rows, pixels refined"},
        {{Diffused{1}, true, true}, "diffuse 100%, pixels refined, spare bytes spent"},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(describeStep(testCase.step), testCase.text);
    }
}

// A family's steps differ only in their run weight: the refinements pick one step of each.
TEST(DetailStep, FamiliesDifferInAllButTheirRunWeight) {
    struct Case {
        DetailStep one;
        DetailStep other;
        bool same;
    };
    // Being refined does not part a family, so weights 0.001 and 0.5 match though one step is
    // refined. A diffusion strength is no run weight: 1 and 0.5 are two families.
    const Case cases[] = {
        {{OrderedPatterns{0.001F, 0.6F}}, {OrderedPatterns{0.5F, 0.6F}, true}, true},
        {{OrderedPatterns{0.001F, 0.6F}}, {OrderedPatterns{0.001F, 0}}, false},
        {{OrderedPatterns{0.001F}}, {PlainColours{0.001F}}, false},
        {{OrderedPatterns{0.001F, 0.6F}}, {LightRuns{0.001F, 0.6F}}, false},
        {{LinearDiffusion{1, 0, true}}, {LinearDiffusion{1, 0.2F, true}}, true},
        {{LinearDiffusion{1, 0, true}}, {LinearDiffusion{1, 0, false}}, false},
        {{Diffused{1}}, {Diffused{0.5F}}, false},
        {{RowPatterns{}}, {RowPatterns{}, true}, true},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(sameFamily(testCase.one, testCase.other), testCase.same)
            << describeStep(testCase.one) << " and " << describeStep(testCase.other);
    }
}

}  // namespace
}  // namespace tavro
