// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/image/fat_volume.hpp"
#include "platform/image/image_store.hpp"
#include "platform/image/partition_table.hpp"
#include "platform/image/refusal.hpp"

namespace tavro {

// "win31.img#2" as the image and the partition's number; nullopt when the text does not end in
// '#' and digits after a name.
struct ImageName {
    std::string image;
    int partition = 0;
};
std::optional<ImageName> splitPartitionNumber(std::string_view text);

// Where a FAT volume lies on a disk.
struct VolumePlace {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // The partition's number; none for a disk that is one bare volume (a floppy's image).
    std::optional<int> partition;
};

// The volume of a disk of `diskBytes` bytes whose sector 0 is `sector0`: partition `partition`
// when one is named; else the whole disk when sector 0 is a FAT boot sector, or the first FAT
// partition in the order fdisk -l lists them.
Expected<VolumePlace, Refusal> locateVolume(std::span<const std::uint8_t> sector0,
                                            const SectorReader& readSector, std::uint64_t diskBytes,
                                            std::optional<int> partition);

// The disk images that drive letters name. Each image file is opened and locked once, however
// many drives name it (read in place, or served by qemu-nbd for the formats it reads), and each
// volume in it is one FatVolume, so that two drives on one partition see the same FAT.
class ImageVolumes {
  public:
    // The FAT volume of `image` (partition `partition`, or the one locateVolume picks); a
    // refusal says why it cannot be used. With `mustBeWritable`, an image without write
    // permission is refused.
    Expected<std::shared_ptr<FatVolume>, Refusal> open(const std::filesystem::path& image,
                                                       std::optional<int> partition,
                                                       bool mustBeWritable);

  private:
    struct OpenedImage {
        std::shared_ptr<ImageStore> store;
        std::uint64_t diskBytes = 0;
        dev_t device = 0;
        ino_t inode = 0;
    };
    using FileKey = std::pair<dev_t, ino_t>;
    static Expected<OpenedImage, Refusal> openImage(const std::filesystem::path& image,
                                                    bool mustBeWritable);
    static Expected<VolumePlace, Refusal> placeOnDisk(const OpenedImage& opened,
                                                      std::optional<int> partition);
    std::map<FileKey, OpenedImage> images_;
    std::map<std::tuple<dev_t, ino_t, std::uint64_t>, std::shared_ptr<FatVolume>> volumes_;
};

}  // namespace tavro
