// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "core/expected.hpp"

namespace tavro {

enum class Stage { Scan, Redraw, Panel, Select, Build, ChangeDrive, Quit };

// How the program ends: with an exit status, after the error report when `failure` is set.
struct Ending {
    int exitStatus = 0;
    std::optional<PlatformFailure> failure;
    // What went wrong that the screens already said without the error report (a start file not
    // written, or written with a step left undone): for standard error, like `failure`, once the
    // terminal is given back.
    std::optional<PlatformFailure> reported{};

    // The end through the error report; its status is the report's (1).
    static Ending failed(PlatformFailure why) { return Ending{1, std::move(why)}; }
};

// What a stage gives: the next stage, or the end of the program.
using StageOutcome = std::variant<Stage, Ending>;

}  // namespace tavro
