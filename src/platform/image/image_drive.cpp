// SPDX-License-Identifier: MIT
#include "platform/image/image_drive.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/image/backing_chain.hpp"
#include "platform/image/boot_sector.hpp"
#include "platform/image/image_format.hpp"
#include "platform/image/image_reasons.hpp"
#include "platform/image/served_image.hpp"

namespace tavro {

namespace {

// "1, 2, 5"
std::string numberList(const std::vector<Partition>& partitions, int from = 1) {
    // Partitions numbered below `from` are left out, so 1, 2, 5, 6 with `from` 5 gives "5, 6". The
    // text is empty when none qualifies.
    std::string text;
    for (const Partition& partition : partitions) {
        if (partition.number < from) {
            continue;
        }
        if (!text.empty()) {
            text += ", ";
        }
        text += std::to_string(partition.number);
    }
    return text;
}

// Turns a partition's sectors into a byte range on the disk. The start is checked first, since the
// subtraction below would wrap around for a partition that begins past the end. On a disk of 1000
// sectors, a partition of 200 that starts at 900 is cut to 100.
Expected<VolumePlace, Refusal> placeOf(const Partition& partition, std::uint64_t diskSectors) {
    if (partition.firstSector >= diskSectors) {
        return Refusal{image_reasons::partitionPastEnd(partition.number)};
    }
    // A partition that claims more than the disk holds is cut at its end; the boot sector's own
    // size is checked against what is left.
    const std::uint64_t sectors =
        std::min(partition.sectorCount, diskSectors - partition.firstSector);
    return VolumePlace{partition.firstSector * kSectorSize, sectors * kSectorSize,
                       partition.number};
}

// A volume that must be writable is refused when it is damaged: it refuses every write.
Expected<std::shared_ptr<FatVolume>, Refusal> refusedWhenDamaged(
    const std::shared_ptr<FatVolume>& volume, bool mustBeWritable, std::optional<int> partition) {
    // Reading needs no sound volume, so the scan is skipped and a damaged volume can still be
    // opened for reading.
    if (!mustBeWritable) {
        return volume;
    }
    const Expected<Success, Refusal> sound = volume->checkSound();
    if (sound) {
        return volume;
    }
    const std::string reason = image_reasons::damaged(sound.failure().reason);
    return Refusal{partition ? image_reasons::inPartition(*partition, reason) : reason};
}

// The image in `file`, of qemu driver `driver`, served with the backing files it names once
// they pass: the file goes to the server, which takes QEMU's locks on it from here on.
Expected<std::shared_ptr<ImageStore>, Refusal> serve(ImageFile& file,
                                                     const std::filesystem::path& image,
                                                     std::string_view driver) {
    // Filled from the opened file, not from another stat of the path, so that the backing files
    // are judged against the file that is really held. The other fields stay zero.
    struct stat status {};
    status.st_dev = file.device();
    status.st_ino = file.inode();
    status.st_uid = file.owner();
    const ImageReader read = [&file](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        return file.read(offset, bytes);
    };
    Expected<std::vector<BackingLayer>, Refusal> backing =
        openBackingChain(image, status, driver, read, file.size());
    if (!backing) {
        return backing.failure();
    }
    // Asked before handOver gives the file away in the plan below. The backing chain, which reads
    // through `file`, also has to be finished by then.
    const bool writable = file.writable();
    Expected<std::unique_ptr<ServedImage>, Refusal> served = ServedImage::start(
        ServerPlan{file.handOver(), image, std::string(driver), writable, std::move(*backing)});
    if (!served) {
        return served.failure();
    }
    return std::shared_ptr<ImageStore>(std::move(*served));
}

}  // namespace

std::optional<ImageName> splitPartitionNumber(std::string_view text) {
    // The last '#' counts, so a name may hold others: "a#b.img#2" gives "a#b.img" and 2.
    const std::size_t mark = text.rfind('#');
    // Refuses a missing mark, an empty name and a mark with nothing after it. The length includes
    // the '#', so more than 4 means more than three digits; the number thus stays at 999 or below
    // and cannot overflow.
    if (mark == std::string_view::npos || mark == 0 || mark + 1 == text.size() ||
        text.size() - mark > 4) {
        return std::nullopt;
    }
    int number = 0;
    for (const char digit : text.substr(mark + 1)) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        number = number * 10 + (digit - '0');
    }
    return ImageName{std::string(text.substr(0, mark)), number};
}

Expected<VolumePlace, Refusal> locateVolume(std::span<const std::uint8_t> sector0,
                                            const SectorReader& readSector, std::uint64_t diskBytes,
                                            std::optional<int> partition) {
    const std::uint64_t diskSectors = diskBytes / kSectorSize;
    // A FAT boot sector is tried first, and the partition table is looked for only when that
    // fails, so a bare volume is not taken for a partitioned disk.
    const Expected<FatGeometry, Refusal> bare = parseBootSector(sector0, diskSectors);
    std::optional<PartitionTable> table;
    if (!bare && hasPartitionTable(sector0)) {
        Expected<PartitionTable, Refusal> read = readPartitionTable(sector0, readSector);
        if (!read) {
            return Refusal{read.failure().reason};
        }
        // A table without entries counts as no table, and the answer then comes from the branch
        // for unpartitioned disks.
        if (!read->partitions.empty()) {
            table = std::move(*read);
        }
    }
    if (!table) {
        if (partition) {
            if (bare) {
                return Refusal{std::string(image_reasons::kBareVolumeHasNoPartitions)};
            }
            return Refusal{std::string(image_reasons::kNoFatVolume)};
        }
        if (bare) {
            // The length is in whole sectors, so a partial sector at the image's end is left out.
            return VolumePlace{0, diskSectors * kSectorSize, std::nullopt};
        }
        // A boot sector that lies says so; anything else is no disk we know.
        if (startsWithJump(sector0)) {
            return Refusal{bare.failure().reason};
        }
        return Refusal{std::string(image_reasons::kNoFatVolume)};
    }

    const std::vector<Partition>& partitions = table->partitions;
    if (!partition) {
        // With no number given, the first FAT entry in the table's order is taken, even if placeOf
        // then refuses it; later ones are not tried.
        const auto fat = std::find_if(partitions.begin(), partitions.end(),
                                      [](const Partition& entry) { return entry.isFat(); });
        if (fat == partitions.end()) {
            return Refusal{std::string(image_reasons::kNoFatPartition)};
        }
        return placeOf(*fat, diskSectors);
    }
    const auto named =
        std::find_if(partitions.begin(), partitions.end(),
                     [&](const Partition& entry) { return entry.number == *partition; });
    if (named == partitions.end()) {
        // Numbers from 5 up are logical partitions, found by following a chain. When that chain
        // had a problem, the problem is reported, as it may be why the number is missing.
        if (*partition >= 5 && table->chainProblem) {
            return Refusal{*table->chainProblem};
        }
        return Refusal{image_reasons::noSuchPartition(*partition, numberList(partitions))};
    }
    // An extended partition only contains others, so the refusal lists the logical ones, from 5
    // up, that could be named instead.
    if (named->isExtended()) {
        return Refusal{image_reasons::extendedPartition(*partition, numberList(partitions, 5))};
    }
    // The type of a named partition is not checked for FAT here; FatVolume::open reads its boot
    // sector and decides.
    return placeOf(*named, diskSectors);
}

// The image's file opened and recognised, and handed to the server when its format needs one.
Expected<ImageVolumes::OpenedImage, Refusal> ImageVolumes::openImage(
    const std::filesystem::path& image, bool mustBeWritable) {
    Expected<std::unique_ptr<ImageFile>, Refusal> file = ImageFile::open(image, mustBeWritable);
    if (!file) {
        return Refusal{file.failure().reason};
    }
    std::shared_ptr<ImageFile> held(std::move(*file));
    const std::uint64_t size = held->size();
    std::array<std::uint8_t, kSectorSize> head{};
    std::array<std::uint8_t, kSectorSize> tail{};
    // A file shorter than 512 bytes is read only as far as it goes, and recogniseImage sees just
    // those bytes.
    const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, 512));
    Expected<Success, SystemError> read = held->read(0, std::span(head).first(headBytes));
    if (read && size >= 512) {
        read = held->read(size - 512, tail);
    }
    if (!read) {
        return Refusal{image_reasons::cannotRead(read.failure().code)};
    }
    // A file too short for a tail passes an empty span, not the zeroed array, which would look
    // like data read from the file.
    const Expected<ImageLayout, Refusal> layout = recogniseImage(
        std::span(head).first(headBytes),
        size >= 512 ? std::span<const std::uint8_t>(tail) : std::span<const std::uint8_t>(), size);
    if (!layout) {
        return Refusal{layout.failure().reason};
    }
    // Keyed by the file that was opened, which is the one stat saw unless it was swapped.
    OpenedImage opened{held, layout->diskBytes, held->device(), held->inode()};
    // An empty serverFormat means the file is read in place. Otherwise the served image replaces
    // it as the store, and the disk's size comes from the server, since the file's size need not
    // be that of the disk inside.
    if (!layout->serverFormat.empty()) {
        Expected<std::shared_ptr<ImageStore>, Refusal> served =
            serve(*held, image, layout->serverFormat);
        if (!served) {
            return served.failure();
        }
        opened.store = std::move(*served);
        opened.diskBytes = opened.store->size();
    }
    return opened;
}

// Where the volume lies on the disk that the opened image holds.
Expected<VolumePlace, Refusal> ImageVolumes::placeOnDisk(const OpenedImage& opened,
                                                         std::optional<int> partition) {
    ImageStore& file = *opened.store;
    const std::uint64_t diskBytes = opened.diskBytes;
    std::array<std::uint8_t, kSectorSize> sector0{};
    if (const Expected<Success, SystemError> read = file.read(0, sector0); !read) {
        return Refusal{image_reasons::cannotRead(read.failure().code)};
    }
    const SectorReader readSector = [&file, diskBytes](std::uint64_t sector,
                                                       std::span<std::uint8_t> bytes) {
        // Sectors past the disk's end and failed reads both give false. On a disk of 2880 whole
        // sectors, 2879 is the last that can be read.
        return (sector + 1) * kSectorSize <= diskBytes &&
               file.read(sector * kSectorSize, bytes).ok();
    };
    return locateVolume(sector0, readSector, diskBytes, partition);
}

Expected<std::shared_ptr<FatVolume>, Refusal> ImageVolumes::open(const std::filesystem::path& image,
                                                                 std::optional<int> partition,
                                                                 bool mustBeWritable) {
    struct stat status {};
    // stat follows symbolic links, so different paths to one file find the same entry in images_
    // and the file is not opened twice.
    if (::stat(image.c_str(), &status) != 0) {
        return Refusal{image_reasons::cannotOpen(errno)};
    }
    auto known = images_.find(FileKey{status.st_dev, status.st_ino});
    if (known == images_.end()) {
        Expected<OpenedImage, Refusal> opened = openImage(image, mustBeWritable);
        if (!opened) {
            return opened.failure();
        }
        // The key is made before the image is moved into the map. If the path was swapped for a
        // file already held, emplace keeps the existing entry and returns it.
        const FileKey key{opened->device, opened->inode};
        known = images_.emplace(key, std::move(*opened)).first;
    }
    const OpenedImage& opened = known->second;
    // An image found in images_ may have been opened by a call that did not need to write, so this
    // has to be asked on every call.
    if (mustBeWritable && !opened.store->writable()) {
        return Refusal{std::string(image_reasons::kReadOnlyDriveC)};
    }

    const Expected<VolumePlace, Refusal> place = placeOnDisk(opened, partition);
    if (!place) {
        return place.failure();
    }
    // The offset, not the partition's number, tells volumes of one image apart, so a drive that
    // names partition 1 and one that gets it by default share a FatVolume and its FAT.
    const auto volumeKey = std::make_tuple(opened.device, opened.inode, place->offset);
    if (const auto found = volumes_.find(volumeKey); found != volumes_.end()) {
        return refusedWhenDamaged(found->second, mustBeWritable, place->partition);
    }
    std::string location = image.string();
    if (place->partition) {
        location += '#';
        location += std::to_string(*place->partition);
    }
    Expected<std::shared_ptr<FatVolume>, Refusal> volume =
        FatVolume::open(opened.store, place->offset, place->length, std::move(location));
    if (!volume) {
        if (place->partition) {
            return Refusal{image_reasons::inPartition(*place->partition, volume.failure().reason)};
        }
        return volume;
    }
    // Kept before the damage check, so a volume refused here for writing is still found by a later
    // call that only reads.
    volumes_.emplace(volumeKey, *volume);
    return refusedWhenDamaged(*volume, mustBeWritable, place->partition);
}

}  // namespace tavro
