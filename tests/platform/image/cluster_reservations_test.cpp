// SPDX-License-Identifier: MIT
#include "platform/image/cluster_reservations.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavro {
namespace {

using Clusters = std::vector<std::uint32_t>;

// A FAT16 volume of eight data clusters, 2 to 9, all free.
FatTable smallFat() {
    FatGeometry geometry;
    geometry.type = FatType::Fat16;
    geometry.sectorsPerCluster = 1;
    geometry.sectorsPerFat = 1;
    geometry.clusterCount = 8;
    return FatTable(geometry, std::vector<std::uint8_t>(512, 0));
}

// Taking goes on from where the last clusters were found, past the end of the FAT and on from
// its start, skipping what another file uses.
TEST(ClusterReservations, TakingGoesRoundTheEndOfTheFat) {
    FatTable fat = smallFat();
    ClusterReservations reservations(fat.lastCluster());
    EXPECT_EQ(reservations.take(fat, 4), (Clusters{2, 3, 4, 5}));
    fat.setEntry(6, fat.endOfChain());
    fat.setEntry(7, fat.endOfChain());
    reservations.release(Clusters{2, 3});
    EXPECT_EQ(reservations.take(fat, 4), (Clusters{8, 9, 2, 3}));
    EXPECT_EQ(reservations.take(fat, 1), std::nullopt) << "4 and 5 are still reserved";
}

// What a writer has filled, and the first cluster of a file whose identity someone holds, are
// given to nobody; a take that finds too few reserves nothing.
TEST(ClusterReservations, ReservedAndPinnedClustersAreNotGiven) {
    const FatTable fat = smallFat();
    ClusterReservations reservations(fat.lastCluster());
    ASSERT_EQ(reservations.take(fat, 3), (Clusters{2, 3, 4}));
    reservations.pin(5);
    reservations.pin(5);
    EXPECT_EQ(reservations.take(fat, 5), std::nullopt);
    EXPECT_EQ(reservations.take(fat, 4), (Clusters{6, 7, 8, 9}));
    reservations.release(Clusters{2, 3, 4});
    // Pinned twice, unpinned once: still held.
    reservations.unpin(5);
    EXPECT_EQ(reservations.take(fat, 4), std::nullopt);
    EXPECT_EQ(reservations.take(fat, 3), (Clusters{2, 3, 4}));
    reservations.release(Clusters{2, 3, 4});
    reservations.unpin(5);
    EXPECT_EQ(reservations.take(fat, 4), (Clusters{5, 2, 3, 4}));
}

}  // namespace
}  // namespace tavro
