// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/image/fat_table.hpp"

namespace tavro {

// The clusters of a volume that are free in its FAT but not to be given to a writer: those
// that writers not yet committed have filled, and the first clusters of files whose identity
// someone holds (see FileWriter::keepWritten).
class ClusterReservations {
  public:
    explicit ClusterReservations(std::uint32_t lastCluster)
        : reserved_(std::size_t{lastCluster} + 1, false), lastCluster_(lastCluster) {}

    // `count` clusters free in `fat` and neither reserved nor pinned, reserved now; taken in
    // order from where the last ones were found, round the end of the FAT and on from its
    // start, so that a file's clusters tend to follow each other. None when there are fewer.
    std::optional<std::vector<std::uint32_t>> take(const FatTable& fat, std::size_t count);
    void release(std::span<const std::uint32_t> clusters);
    bool isReserved(std::uint32_t cluster) const { return reserved_[cluster]; }

    void pin(std::uint32_t cluster) { pinned_.insert(cluster); }
    void unpin(std::uint32_t cluster) { pinned_.erase(pinned_.find(cluster)); }

  private:
    std::vector<bool> reserved_;
    std::multiset<std::uint32_t> pinned_;
    std::uint32_t lastCluster_;
    std::uint32_t nextFree_ = 2;
};

}  // namespace tavro
