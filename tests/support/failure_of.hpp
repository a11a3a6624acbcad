// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "core/expected.hpp"

namespace tavro::testing {

// The failure of a check that gives nothing back, or nullopt when it succeeded: tables of cases
// then hold the reason they expect, or none.
template <typename Failure>
std::optional<Failure> failureOf(const Expected<Success, Failure>& checked) {
    if (checked) {
        return std::nullopt;
    }
    return checked.failure();
}

}  // namespace tavro::testing
