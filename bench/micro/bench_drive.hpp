// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <map>
#include <memory>

#include "bench_folders.hpp"

namespace tavro::bench {

// One drive per process holding a folder LISTn of n entries for every size asked for, made on
// first use: filling 100,000 entries takes longer than the measurement itself.
class BenchDrive {
  public:
    static BenchDrive& instance();
    const std::filesystem::path& root() const { return folder_.path(); }
    std::filesystem::path folderOf(int entryCount);

  private:
    ScratchFolder folder_{"tavro-micro-bench"};
    std::map<int, std::filesystem::path> folders_;
};

}  // namespace tavro::bench
