// SPDX-License-Identifier: MIT
#include "platform/image/cluster_reservations.hpp"

#include <algorithm>

namespace tavro {

// Scans the FAT as a ring from where the last successful take stopped, reserving each cluster as
// it is found; a scan that falls short undoes its marks through release.
std::optional<std::vector<std::uint32_t>> ClusterReservations::take(const FatTable& fat,
                                                                    std::size_t count) {
    std::vector<std::uint32_t> taken;
    std::uint32_t cluster = std::clamp<std::uint32_t>(nextFree_, 2, lastCluster_);
    // One look per cluster, so a full volume ends the scan: with lastCluster_ 5, four looks cover
    // 2 to 5.
    for (std::uint32_t looked = 0; looked + 1 < lastCluster_ && taken.size() < count; ++looked) {
        if (fat.isFree(cluster) && !reserved_[cluster] && !pinned_.contains(cluster)) {
            taken.push_back(cluster);
            reserved_[cluster] = true;
        }
        cluster = cluster == lastCluster_ ? 2 : cluster + 1;
    }
    if (taken.size() < count) {
        release(taken);
        return std::nullopt;
    }
    nextFree_ = cluster;
    return taken;
}

void ClusterReservations::release(std::span<const std::uint32_t> clusters) {
    for (const std::uint32_t cluster : clusters) {
        reserved_[cluster] = false;
    }
}

}  // namespace tavro
