// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "core/expected.hpp"

namespace tavro {

// Why an image, a partition or a volume cannot be used: one line, without the image's path
// (the caller puts that in front). Results carry it as Expected<T, Refusal>.
struct Refusal {
    std::string reason;
};

}  // namespace tavro
