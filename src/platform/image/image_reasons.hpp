// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every reason why an image, a partition or a FAT volume in it cannot be used, in one place.
// Tests compare against these same texts.
namespace tavro::image_reasons {

// The image file
inline constexpr std::string_view kTooSmall = "the file is smaller than one 512-byte sector";
inline constexpr std::string_view kVhdChecksum = "its VHD footer is damaged (wrong checksum)";
// "a QED image, which TAVRO does not read: convert it to a raw image first, e.g. qemu-img
// convert -O raw IMAGE IMAGE.img"
std::string notRead(std::string_view format);
// "a differencing VHD image, whose parent TAVRO does not read: ..." and what to do.
std::string differencing(std::string_view format);
inline constexpr std::string_view kEncrypted =
    "an encrypted image, which TAVRO does not read: convert it to an unencrypted one first";
inline constexpr std::string_view kExternalDataFile =
    "a qcow2 image that keeps its data in another file, which TAVRO does not read: convert it "
    "to one file first, e.g. qemu-img convert -O qcow2 IMAGE WHOLE.qcow2";
inline constexpr std::string_view kSplitVmdk =
    "a VMDK made of a descriptor and separate extent files, which TAVRO does not read: convert "
    "it to one file first, e.g. qemu-img convert -O vmdk IMAGE WHOLE.vmdk";
// The disk server
// "a qcow2 image" from qemu's name of the format.
std::string servedFormat(std::string_view driver);
// "a qcow2 image, which is read through qemu-nbd: install the qemu-utils package"
std::string serverMissing(std::string_view driver, std::string_view tool, std::string_view package);
// "qemu-nbd cannot serve it: " and the last line the server wrote.
std::string serverFailed(std::string_view said);
inline constexpr std::string_view kServerEnded = "the disk server (qemu-nbd) ended";
// Backing files: "its backing file base.qcow2 belongs to another user; ..."
std::string backingRefused(std::string_view name, std::string_view why);
inline constexpr std::string_view kBackingOutsideFolder =
    "is not in the image's folder (a backing file is read only from there)";
inline constexpr std::string_view kBackingLink = "is a symbolic link";
inline constexpr std::string_view kBackingNotRegular = "is not a regular file";
inline constexpr std::string_view kBackingOtherOwner =
    "belongs to another user than the image (a backing file is read only when it belongs to "
    "the image's owner or to root)";
inline constexpr std::string_view kBackingMissing = "is missing";
inline constexpr std::string_view kBackingLoops = "leads back into its own chain";
inline constexpr std::string_view kBackingTooDeep = "lies more than 16 files down the chain";
inline constexpr std::string_view kBackingUnreadable = "names no file (its header is damaged)";
// Opening and locking the image on the host
std::string cannotOpen(int errorCode);
inline constexpr std::string_view kLocked =
    "another program has the image open (is the emulator running?); stop it first";
inline constexpr std::string_view kCannotLock = "the image cannot be locked";
inline constexpr std::string_view kReadOnlyDriveC =
    "the image is read-only, and drive C must be writable (every listing writes C:\\FILES.DAT)";
std::string cannotRead(int errorCode);

// The partition table
inline constexpr std::string_view kNoFatVolume =
    "neither a FAT volume nor a disk with a partition table";
inline constexpr std::string_view kGuidPartitionTable =
    "the disk has a GUID partition table; only MBR partitions are read";
inline constexpr std::string_view kNoFatPartition = "the disk has no FAT partition";
inline constexpr std::string_view kBareVolumeHasNoPartitions =
    "the image holds one FAT volume without a partition table: name it without #";
inline constexpr std::string_view kLogicalChainLeaves =
    "the chain of logical partitions leads outside the extended partition";
inline constexpr std::string_view kLogicalChainLoops = "the chain of logical partitions loops";
inline constexpr std::string_view kTooManyLogical =
    "the disk claims more than 128 logical partitions";
// "the disk has no partition 3 (it has 1, 2, 5)"
std::string noSuchPartition(int number, std::string_view numbers);
// "partition 2 lies past the end of the image"
std::string partitionPastEnd(int number);
// "partition 2 is an extended partition: name one of the logical partitions in it (5, 6)"
std::string extendedPartition(int number, std::string_view logicalNumbers);
// "partition 2: " and the reason
std::string inPartition(int number, std::string_view reason);

// The boot sector
inline constexpr std::string_view kNoBootSector = "no FAT boot sector (no jump at its start)";
// "sectors of 4096 bytes; only 512-byte sectors are read"
std::string sectorSize(unsigned bytesPerSector);
inline constexpr std::string_view kSectorsPerCluster =
    "the boot sector's sectors per cluster is not a power of two up to 128";
inline constexpr std::string_view kNoReservedSector = "the boot sector reserves no sectors";
inline constexpr std::string_view kFatCount = "the boot sector claims neither one nor two FATs";
inline constexpr std::string_view kFat32 = "a FAT32 volume; only FAT12 and FAT16 are read";
inline constexpr std::string_view kNoRootEntries =
    "the boot sector's count of root folder entries is 0";
inline constexpr std::string_view kNoSectorsPerFat = "the boot sector's sectors per FAT is 0";
inline constexpr std::string_view kMediaDescriptor =
    "the boot sector's media descriptor is not valid";
inline constexpr std::string_view kNoSectors = "the boot sector claims no sectors";
inline constexpr std::string_view kNoDataArea =
    "the boot sector puts the FATs and the root folder past the volume's end";
inline constexpr std::string_view kFatTooSmall = "the FAT is too small for the volume's clusters";
inline constexpr std::string_view kNoClusters = "the volume has no clusters";
// "the boot sector claims 131,072 sectors, but only 65,536 are there"
std::string volumePastEnd(std::uint64_t claimed, std::uint64_t available);

// Chains and folders
inline constexpr std::string_view kChainLoops = "a cluster chain loops";
inline constexpr std::string_view kChainReachesFree = "a cluster chain runs into a free cluster";
inline constexpr std::string_view kChainReachesBad = "a cluster chain runs into a bad cluster";
inline constexpr std::string_view kClusterOutOfRange = "a cluster number lies outside the volume";
inline constexpr std::string_view kChainShorterThanFile =
    "a file's cluster chain is shorter than its size";
inline constexpr std::string_view kCrossLinked = "two files or folders share a cluster";
inline constexpr std::string_view kFolderWithoutCluster = "a folder entry names no cluster";
// The cause above, and what to do about it, for a write that is refused.
std::string damaged(std::string_view cause);

// Writing
inline constexpr std::string_view kReadOnly = "the image is read-only";
inline constexpr std::string_view kVolumeFull = "the volume has no free cluster left";
inline constexpr std::string_view kRootFull = "the root folder has no free entry left";
inline constexpr std::string_view kFolderFull =
    "the folder has no free entry among the 65,536 that DOS reads";
inline constexpr std::string_view kReadOnlyFile = "the file is marked read-only";
inline constexpr std::string_view kImageChanged =
    "the image changed while TAVRO had it open; nothing was written";
inline constexpr std::string_view kOldChainChanged =
    "another program changed the old file's clusters in the FAT after the new file was in "
    "place, so they were left as they are";
inline constexpr std::string_view kImageReplaced =
    "the image's path no longer names the file that TAVRO opened and locked (another file was "
    "put in its place, or it was removed); nothing is written to it";
// "an earlier write to the image failed (C:\\FILES.DAT: free the old clusters: Input/output
// error), so nothing more is written to it"
std::string earlierWriteFailed(std::string_view what);

}  // namespace tavro::image_reasons
