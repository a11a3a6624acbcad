// SPDX-License-Identifier: MIT
#include "platform/host/host_paths.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace tavro {

// Containment is decided on the text alone, without touching the disk, so both paths must first be
// resolved, which the second function does through realpath.
bool liesWithin(const std::filesystem::path& canonicalPath,
                const std::filesystem::path& canonicalRoot) {
    const std::string& path = canonicalPath.native();
    const std::string& root = canonicalRoot.native();
    // "/" already ends in the separator; the test below would find 'u', not a slash, at index 1 of
    // "/usr".
    if (root == "/") {
        return !path.empty() && path.front() == '/';
    }
    // With root /x/C, /x/C2 shares the prefix but has '2' at index 4, so it is refused.
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

Expected<std::filesystem::path, SystemError> canonicalPath(const std::filesystem::path& path) {
    char resolved[PATH_MAX];
    // A missing last component fails too, with ENOENT.
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return SystemError{errno};
    }
    return std::filesystem::path(resolved);
}

}  // namespace tavro
