// SPDX-License-Identifier: MIT
#include "platform/image/image_reasons.hpp"

#include <cstring>

#include "core/text.hpp"

namespace tavro::image_reasons {

// The argument has to bring its own noun: recogniseImage passes "QED image", not "QED".
// differencing below adds the word "image" itself, so there the caller passes just "VHD".
std::string notRead(std::string_view format) {
    return "a " + std::string(format) +
           ", which TAVRO does not read: convert it to a raw image first, e.g. qemu-img "
           "convert -O raw IMAGE IMAGE.img";
}

std::string differencing(std::string_view format) {
    return "a differencing " + std::string(format) +
           " image, whose parent TAVRO does not read: merge it into its parent first (the "
           "emulator's disk manager can), then name the parent";
}

// Expects qemu's driver name, as in ImageLayout::serverFormat. "vpc" and "vdi" need wording that
// cannot be derived from the name; other names are reused, so "vmdk" gives "a VMDK image".
std::string servedFormat(std::string_view driver) {
    if (driver == "vpc") {
        return "a dynamic VHD image";
    }
    if (driver == "vdi") {
        return "a VirtualBox VDI image";
    }
    std::string name(driver);
    for (char& letter : name) {
        // Only "qcow2" keeps its small letters. The range check lets digits and other characters
        // through unchanged, whatever the locale.
        if (driver != "qcow2" && letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
    }
    return "a " + name + " image";
}

std::string serverMissing(std::string_view driver, std::string_view tool,
                          std::string_view package) {
    return servedFormat(driver) + ", which is read through " + std::string(tool) +
           ": install the " + std::string(package) + " package";
}

std::string serverFailed(std::string_view said) {
    return "qemu-nbd cannot serve it: " + std::string(said);
}

// The two parts are joined by a space alone, so `why` must be a predicate that continues the
// sentence, such as kBackingMissing ("is missing").
std::string backingRefused(std::string_view name, std::string_view why) {
    return "its backing file " + std::string(name) + " " + std::string(why);
}

std::string cannotOpen(int errorCode) {
    // ImageFile::open passes EINVAL itself when fstat shows something other than a regular file,
    // where the system's text for that code would tell the user nothing.
    if (errorCode == EINVAL) {
        return "not a regular file";
    }
    return std::string("cannot be opened: ") + std::strerror(errorCode);
}

std::string cannotRead(int errorCode) {
    // strerror may reuse its buffer on a later call, so the text is copied into the returned
    // string at once.
    return std::string("cannot be read: ") + std::strerror(errorCode);
}

std::string noSuchPartition(int number, std::string_view numbers) {
    std::string text = "the disk has no partition " + std::to_string(number);
    // With no numbers to offer, the parenthesis is left out, so the text never ends in an empty
    // "(it has )".
    if (!numbers.empty()) {
        text += " (it has " + std::string(numbers) + ")";
    }
    return text;
}

std::string partitionPastEnd(int number) {
    return "partition " + std::to_string(number) + " lies past the end of the image";
}

std::string extendedPartition(int number, std::string_view logicalNumbers) {
    std::string text = "partition " + std::to_string(number) + " is an extended partition";
    // An empty list drops the advice as well as the numbers, since there is no logical partition
    // to name.
    if (!logicalNumbers.empty()) {
        text += ": name one of the logical partitions in it (" + std::string(logicalNumbers) + ")";
    }
    return text;
}

std::string inPartition(int number, std::string_view reason) {
    return "partition " + std::to_string(number) + ": " + std::string(reason);
}

std::string sectorSize(unsigned bytesPerSector) {
    return "sectors of " + std::to_string(bytesPerSector) +
           " bytes; only 512-byte sectors are read";
}

std::string volumePastEnd(std::uint64_t claimed, std::uint64_t available) {
    return "the boot sector claims " + withThousands(claimed) + " sectors, but only " +
           withThousands(available) + " are there";
}

// The cause is set in parentheses, so it should be a short clause without a full stop, such as
// kChainLoops.
std::string damaged(std::string_view cause) {
    return "the volume is damaged (" + std::string(cause) +
           "), so nothing is written to it: check it with fsck.fat or DOS's chkdsk";
}

std::string earlierWriteFailed(std::string_view what) {
    return "an earlier write to the image failed (" + std::string(what) +
           "), so nothing more is written to it";
}

}  // namespace tavro::image_reasons
