// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>

namespace tavro {

// Whether a canonical path is the canonical `root` or lies below it.
bool liesWithin(const std::filesystem::path& canonicalPath,
                const std::filesystem::path& canonicalRoot);

// The canonical form of a host path, or nullopt when it cannot be resolved.
std::optional<std::filesystem::path> canonicalPath(const std::filesystem::path& path);

}  // namespace tavro
