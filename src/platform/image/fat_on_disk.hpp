// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/image/boot_sector.hpp"
#include "platform/image/fat_table.hpp"
#include "platform/image/image_store.hpp"

namespace tavro {

// Another program may write the FAT while it is held in memory (mtools takes no lock), so
// what the volume writes is always checked against the FAT copies as the disk holds them:
// only sectors read just before are written, and in them only the volume's own entries change.

// Where the FAT copies of a volume lie.
struct FatPlace {
    ImageStore& store;
    std::uint64_t volumeOffset = 0;
    const FatGeometry& geometry;
};

// The first FAT copy as the disk holds it now, or the errno of the read.
Expected<std::vector<std::uint8_t>, SystemError> readFat(const FatPlace& place);

// Whether every one of `clusters` is free in the first FAT copy on the disk now, reading only
// the sectors that hold their entries; the errno when those cannot be read.
Expected<bool, SystemError> freeOnDisk(const FatPlace& place, const FatTable& fat,
                                       std::span<const std::uint32_t> clusters);

// Why the FAT changes were not written.
struct FatWriteFailure {
    enum class Kind {
        // One of the entries to change holds something else on the disk now: nothing was written.
        ChangedOnDisk,
        // A FAT sector could not be read: nothing was written.
        ReadFailed,
        // A write failed: some of the sectors may have been written.
        WriteFailed,
    };
    Kind kind = Kind::ChangedOnDisk;
    // The errno of the read or write that failed.
    SystemError error;
};

// The entries changed in `fat` since its last write, put into each FAT copy as the disk holds
// it: every sector that holds one of them is read from every copy, each entry is checked to
// hold in the first copy what it held before its change, and only then is any sector written,
// the first copy first, with those entries changed and nothing else. `fat` then holds those sectors
// as the first copy was written; when nothing was written, its own changes are undone.
Expected<Success, FatWriteFailure> writeFatChanges(const FatPlace& place, FatTable& fat);

}  // namespace tavro
