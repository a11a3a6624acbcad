// SPDX-License-Identifier: MIT
#include "micro/bench_drive.hpp"

#include <string>

namespace tavro::bench {

BenchDrive& BenchDrive::instance() {
    // Built on the first call and destroyed at normal process exit.
    static BenchDrive drive;
    return drive;
}

std::filesystem::path BenchDrive::folderOf(int entryCount) {
    auto found = folders_.find(entryCount);
    if (found == folders_.end()) {
        const std::filesystem::path folder = root() / ("LIST" + std::to_string(entryCount));
        fillFolder(folder, entryCount);
        // Recorded only after filling has finished, so a fill that throws leaves no entry for a
        // half-made folder.
        found = folders_.emplace(entryCount, folder).first;
    }
    return found->second;
}

}  // namespace tavro::bench
