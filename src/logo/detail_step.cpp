// SPDX-License-Identifier: MIT
#include "logo/detail_step.hpp"

#include <cmath>
#include <cstdio>
#include <type_traits>

namespace tavro {

namespace {

// Rounds to a whole percent, halves away from zero, so 0.125 gives "13%" and shares less than a
// percent apart can read alike.
std::string percent(float share) {
    return std::to_string(std::lround(share * 100)) + "%";
}

// Three significant digits without trailing zeros: 0.5 stays "0.5" and 1234 becomes "1.23e+03",
// well within the buffer.
std::string weightText(float weight) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(weight));
    return text;
}

// A weight of zero leaves `text` as it is, even when `carriedDown` is above zero. "ordered" with
// 0.5 and 0.25 gives "ordered, runs merged at 0.5, 25% carried down".
std::string merged(std::string text, float mergeWeight, float carriedDown) {
    if (mergeWeight > 0) {
        text += ", runs merged at " + weightText(mergeWeight);
        if (carriedDown > 0) {
            text += ", " + percent(carriedDown) + " carried down";
        }
    }
    return text;
}

std::string describeKind(const Diffused& kind) {
    return "diffuse " + percent(kind.strength);
}
std::string describeKind(const OrderedPatterns& kind) {
    return merged("ordered", kind.mergeWeight, kind.carriedDown);
}
std::string describeKind(const PlainColours& kind) {
    return merged("none", kind.mergeWeight, 0);
}
std::string describeKind(const LinearDiffusion& kind) {
    // The parentheses make the percentage follow either prefix; without them it would join only
    // the second.
    std::string text = (kind.bySrgb ? "linear by sRGB " : "linear ") + percent(kind.strength);
    if (kind.hold > 0) {
        text += ", runs held at " + weightText(kind.hold);
    }
    return text;
}
std::string describeKind(const LightRuns& kind) {
    return "runs in light at " + weightText(kind.mergeWeight) + ", " + percent(kind.carriedDown) +
           " carried down";
}
std::string describeKind(const RowPatterns& /*kind*/) {
    return "rows";
}

}  // namespace

std::string_view ditherName(Dither dither) {
    switch (dither) {
        case Dither::None:
            return "none";
        case Dither::Ordered:
            return "ordered";
        case Dither::Diffuse:
            return "diffuse";
    }
    return "none";
}

namespace {

// The weight of either constness of step.
template <typename Weight, typename Step>
Weight* weightOf(Step& step) {
    // The lambda's return type is spelled out because std::visit needs the same one for each kind,
    // and a bare nullptr would have another. The pointer leads into `step` itself, so it lasts
    // only while that step keeps its kind.
    return std::visit(
        [](auto& kind) -> Weight* {
            if constexpr (requires { kind.mergeWeight; }) {
                return &kind.mergeWeight;
            } else if constexpr (requires { kind.hold; }) {
                return &kind.hold;
            } else {
                return nullptr;
            }
        },
        step.kind);
}

}  // namespace

// Null when the kind has neither a merge weight nor a hold, so callers check before they write
// through it.
float* runWeight(DetailStep& step) {
    return weightOf<float>(step);
}

const float* runWeight(const DetailStep& step) {
    return weightOf<const float>(step);
}

bool sameFamily(const DetailStep& one, const DetailStep& other) {
    // Takes its step by value, so zeroing the weight leaves the caller's step alone. Steps that
    // differ only in that weight, say 0.5 and 2, then compare equal, while different kinds never
    // do; `refined` and `spent` play no part.
    const auto family = [](DetailStep step) {
        if (float* weight = runWeight(step)) {
            *weight = 0;
        }
        return step.kind;
    };
    return family(one) == family(other);
}

std::string describeStep(const DetailStep& step) {
    // Overload resolution picks the text, so a new kind needs its own describeKind.
    std::string text = std::visit([](const auto& kind) { return describeKind(kind); }, step.kind);
    if (step.refined) {
        text += ", pixels refined";
    }
    if (step.spent) {
        text += ", spare bytes spent";
    }
    return text;
}

}  // namespace tavro
