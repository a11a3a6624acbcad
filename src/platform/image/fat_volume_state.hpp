// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/volume.hpp"
#include "platform/image/boot_sector.hpp"
#include "platform/image/cluster_reservations.hpp"
#include "platform/image/fat_on_disk.hpp"
#include "platform/image/fat_table.hpp"
#include "platform/image/image_store.hpp"

namespace tavro {

inline constexpr std::size_t kSector = 512;

inline std::uint64_t ceilingDivide(std::uint64_t value, std::uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

// Device numbers that no host device has in practice, one for each volume opened, so that a
// file's identity names its volume.
std::uint64_t nextDeviceNumber();

// What a volume's reader, writers and damage scan share: the image, the FAT as last read, and
// what the writers have reserved or found.
struct FatVolumeState {
    FatVolumeState(std::shared_ptr<ImageStore> imageStore, std::uint64_t volumeOffset,
                   const FatGeometry& volumeGeometry, FatTable table, std::string where)
        : store(std::move(imageStore)),
          offset(volumeOffset),
          geometry(volumeGeometry),
          fat(std::move(table)),
          location(std::move(where)),
          device(nextDeviceNumber()),
          reservations(geometry.lastCluster()),
          freeClusters(fat.freeCount()) {}

    Expected<Success, SystemError> read(std::uint64_t at, std::span<std::uint8_t> bytes) const {
        return store->read(offset + at, bytes);
    }
    Expected<Success, SystemError> write(std::uint64_t at,
                                         std::span<const std::uint8_t> bytes) const {
        return store->write(offset + at, bytes);
    }
    FatPlace fatPlace() const { return FatPlace{*store, offset, geometry}; }

    std::shared_ptr<ImageStore> store;
    std::uint64_t offset;
    FatGeometry geometry;
    FatTable fat;
    std::string location;
    std::uint64_t device;
    std::optional<std::string> label;
    std::time_t rootTime = 0;
    ClusterReservations reservations;
    std::uint32_t freeClusters;
    // What the damage scan found, once it has run (before the first write, and again after
    // the FAT changed on the disk).
    std::optional<Expected<Success, Refusal>> damage;
    // A write failed after it had begun to change the FAT: what is on disk is no longer known.
    // What failed, for every later refusal.
    std::optional<std::string> writeFailed;
};

// A slot and the first cluster name a file while the first cluster cannot be given to another
// file, which the writer's pin makes sure of (a replaced file keeps its slot, so the slot alone
// would not do). Two empty files in one slot look alike, and read alike.
FileIdentity identityOf(const FatVolumeState& state, std::uint64_t slotOffset,
                        std::uint32_t firstCluster);

}  // namespace tavro
