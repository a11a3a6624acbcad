// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

#include "core/expected.hpp"

namespace tavro {

// Whether a canonical path is the canonical `root` or lies below it.
bool liesWithin(const std::filesystem::path& canonicalPath,
                const std::filesystem::path& canonicalRoot);

// The canonical form of a host path; the errno when it cannot be resolved.
Expected<std::filesystem::path, SystemError> canonicalPath(const std::filesystem::path& path);

}  // namespace tavro
