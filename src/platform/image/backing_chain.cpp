// SPDX-License-Identifier: MIT
#include "platform/image/backing_chain.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "platform/image/image_format.hpp"
#include "platform/image/image_reasons.hpp"

namespace tavro {

namespace {

// qemu's own bounds: a qcow2 backing name is at most 1023 bytes; a VMDK's descriptor is read
// as the 20 sectors after the header.
constexpr std::uint32_t kLongestQcowName = 1023;
constexpr std::uint64_t kVmdkDescriptorAt = 512;
constexpr std::size_t kVmdkDescriptorBytes = 20 * 512;
constexpr int kDeepestChain = 16;
// A VHDX keeps a table of its regions at 192 KiB, one of them its metadata, whose items are
// named by GUIDs (stored with their first three fields little-endian). The region table and
// the metadata table each take 64 KiB at most.
constexpr std::uint64_t kVhdxRegionTableAt = 192 * 1024;
constexpr std::size_t kVhdxTableBytes = 64 * 1024;
constexpr std::array<std::uint8_t, 16> kVhdxMetadataRegion{
    0x06, 0xA2, 0x7C, 0x8B, 0x90, 0x47, 0x9A, 0x4B, 0xB8, 0xFE, 0x57, 0x5F, 0x05, 0x0F, 0x88, 0x6E};
constexpr std::array<std::uint8_t, 16> kVhdxFileParameters{
    0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D, 0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};
constexpr std::uint32_t kVhdxHasParent = 2;

std::uint64_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int index = 0; index < count; ++index) {
        value = value << 8 | bytes[at + static_cast<std::size_t>(index)];
    }
    return value;
}

std::uint64_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int index = count; index-- > 0;) {
        value = value << 8 | bytes[at + static_cast<std::size_t>(index)];
    }
    return value;
}

Refusal unreadable(int errorCode) {
    return Refusal{image_reasons::cannotRead(errorCode)};
}

Expected<std::optional<std::string>, Refusal> qcowBackingName(const ImageReader& read,
                                                              std::uint64_t fileSize) {
    std::array<std::uint8_t, 20> header{};
    if (const Expected<Success, SystemError> done = read(0, header); !done) {
        return unreadable(done.failure().code);
    }
    const std::uint64_t offset = bigEndian(header, 8, 8);
    const std::uint64_t length = bigEndian(header, 16, 4);
    if (offset == 0) {
        return std::optional<std::string>();
    }
    if (length == 0 || length > kLongestQcowName || offset > fileSize ||
        length > fileSize - offset) {
        return Refusal{image_reasons::backingRefused("", image_reasons::kBackingUnreadable)};
    }
    std::string name(length, '\0');
    if (const Expected<Success, SystemError> done =
            read(offset, std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size()));
        !done) {
        return unreadable(done.failure().code);
    }
    if (name.find('\0') != std::string::npos) {
        return Refusal{image_reasons::backingRefused("", image_reasons::kBackingUnreadable)};
    }
    return std::optional<std::string>(std::move(name));
}

Expected<std::optional<std::string>, Refusal> vmdkBackingName(const ImageReader& read,
                                                              std::uint64_t fileSize) {
    if (fileSize <= kVmdkDescriptorAt) {
        return std::optional<std::string>();
    }
    std::string descriptor(
        static_cast<std::size_t>(std::min<std::uint64_t>(kVmdkDescriptorBytes, fileSize - 512)),
        '\0');
    if (const Expected<Success, SystemError> done =
            read(kVmdkDescriptorAt,
                 std::span(reinterpret_cast<std::uint8_t*>(descriptor.data()), descriptor.size()));
        !done) {
        return unreadable(done.failure().code);
    }
    // qemu reads the text as a C string, and takes what follows the key and two more
    // characters (="), up to the next quote.
    descriptor.resize(std::strlen(descriptor.c_str()));
    constexpr std::string_view kKey = "parentFileNameHint";
    const std::size_t key = descriptor.find(kKey);
    if (key == std::string::npos) {
        return std::optional<std::string>();
    }
    const std::size_t start = key + kKey.size() + 2;
    const std::size_t end =
        start <= descriptor.size() ? descriptor.find('"', start) : std::string::npos;
    if (end == std::string::npos) {
        return Refusal{image_reasons::backingRefused("", image_reasons::kBackingUnreadable)};
    }
    return std::optional<std::string>(descriptor.substr(start, end - start));
}

// Where the item named `id` lies in a table of `count` entries of 32 bytes from `first`, each a
// GUID followed by the item's offset (of `offsetBytes` bytes) and length; nullopt when the
// table has no such item.
std::optional<std::pair<std::uint64_t, std::uint64_t>> vhdxItem(
    std::span<const std::uint8_t> table, std::size_t first, std::uint64_t count,
    const std::array<std::uint8_t, 16>& id, int offsetBytes) {
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::size_t entry = first + static_cast<std::size_t>(index) * 32;
        if (entry + 32 > table.size()) {
            break;
        }
        if (std::equal(id.begin(), id.end(), table.begin() + static_cast<long>(entry))) {
            return std::pair{littleEndian(table, entry + 16, offsetBytes),
                             littleEndian(table, entry + 16 + offsetBytes, 4)};
        }
    }
    return std::nullopt;
}

// qemu's VHDX driver cannot open a differencing VHDX (its File Parameters say it has a parent):
// refused by name here, with what to do. Whatever this walk does not find is qemu's to judge.
Expected<std::optional<std::string>, Refusal> vhdxBackingName(const ImageReader& read,
                                                              std::uint64_t fileSize) {
    const auto none = std::optional<std::string>();
    std::vector<std::uint8_t> table(kVhdxTableBytes);
    if (fileSize < kVhdxRegionTableAt + table.size()) {
        return none;
    }
    if (const Expected<Success, SystemError> done = read(kVhdxRegionTableAt, table); !done) {
        return unreadable(done.failure().code);
    }
    if (!std::equal(table.begin(), table.begin() + 4, "regi")) {
        return none;
    }
    const auto metadata = vhdxItem(table, 16, littleEndian(table, 8, 4), kVhdxMetadataRegion, 8);
    if (!metadata || metadata->first > fileSize || fileSize - metadata->first < table.size()) {
        return none;
    }
    if (const Expected<Success, SystemError> done = read(metadata->first, table); !done) {
        return unreadable(done.failure().code);
    }
    if (!std::equal(table.begin(), table.begin() + 8, "metadata")) {
        return none;
    }
    const auto parameters = vhdxItem(table, 32, littleEndian(table, 10, 2), kVhdxFileParameters, 4);
    // The item's offset is from the region's start, past the table, within the region.
    if (!parameters || parameters->second < 8 || parameters->first > metadata->second ||
        metadata->second - parameters->first < 8 ||
        fileSize - metadata->first < parameters->first + 8) {
        return none;
    }
    std::array<std::uint8_t, 8> fileParameters{};
    if (const Expected<Success, SystemError> done =
            read(metadata->first + parameters->first, fileParameters);
        !done) {
        return unreadable(done.failure().code);
    }
    if ((littleEndian(fileParameters, 4, 4) & kVhdxHasParent) != 0) {
        return Refusal{image_reasons::differencing("VHDX")};
    }
    return none;
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The backing file `name` as one in `folder` (whose status is `folderStatus`): its own name
// there, or why it lies elsewhere.
Expected<std::string, Refusal> nameInFolder(const std::string& name, int folder,
                                            const struct stat& folderStatus) {
    const std::filesystem::path path(name);
    const std::string base = path.filename().string();
    const auto outside = [&] {
        return Refusal{image_reasons::backingRefused(name, image_reasons::kBackingOutsideFolder)};
    };
    if (base.empty() || base == "." || base == "..") {
        return outside();
    }
    if (path.has_parent_path()) {
        const std::string parent = path.parent_path().string();
        const Descriptor there(
            ::openat(folder, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat thereStatus {};
        if (!there || ::fstat(there.get(), &thereStatus) != 0 ||
            !sameFile(thereStatus, folderStatus)) {
            return outside();
        }
    }
    return base;
}

// A backing file opened from the image's folder, once it passed.
struct OpenedLayer {
    Descriptor file;
    struct stat status;
};

// The backing file `shown`, opened from `folder` when it lies there, is a regular file and no
// link, belongs to `owner` or to root, and is not one of the files `seen` before it.
Expected<OpenedLayer, Refusal> openLayer(const std::string& shown, int folder,
                                         const struct stat& folderStatus, uid_t owner,
                                         std::set<std::pair<dev_t, ino_t>>& seen) {
    const auto refuse = [&](std::string_view why) {
        return Refusal{image_reasons::backingRefused(shown, why)};
    };
    const Expected<std::string, Refusal> base = nameInFolder(shown, folder, folderStatus);
    if (!base) {
        return base.failure();
    }
    Descriptor file(
        ::openat(folder, base->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        if (errno == ELOOP) {
            return refuse(image_reasons::kBackingLink);
        }
        if (errno == ENOENT) {
            return refuse(image_reasons::kBackingMissing);
        }
        return refuse(image_reasons::cannotOpen(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return refuse(image_reasons::cannotOpen(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return refuse(image_reasons::kBackingNotRegular);
    }
    if (status.st_uid != owner && status.st_uid != 0) {
        return refuse(image_reasons::kBackingOtherOwner);
    }
    if (!seen.insert({status.st_dev, status.st_ino}).second) {
        return refuse(image_reasons::kBackingLoops);
    }
    return OpenedLayer{std::move(file), status};
}

ImageReader fileReader(int descriptor) {
    return [descriptor](std::uint64_t offset,
                        std::span<std::uint8_t> bytes) -> Expected<Success, SystemError> {
        const ssize_t got =
            ::pread(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (got < 0) {
            return SystemError{errno};
        }
        // Shorter than its header says: as a read past the end.
        if (static_cast<std::size_t>(got) != bytes.size()) {
            return SystemError{EIO};
        }
        return Success{};
    };
}

// The qemu driver that a backing file's content calls for, told by its content as an image's.
Expected<std::string, Refusal> driverOfContent(const ImageReader& read, std::uint64_t size) {
    std::array<std::uint8_t, 512> head{};
    std::array<std::uint8_t, 512> tail{};
    const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, 512));
    Expected<Success, SystemError> done = read(0, std::span(head).first(headBytes));
    if (done && size >= 512) {
        done = read(size - 512, tail);
    }
    if (!done) {
        return Refusal{image_reasons::cannotRead(done.failure().code)};
    }
    const Expected<ImageLayout, Refusal> layout = recogniseImage(
        std::span(head).first(headBytes),
        size >= 512 ? std::span<const std::uint8_t>(tail) : std::span<const std::uint8_t>(), size);
    if (!layout) {
        return Refusal{"cannot be used: " + layout.failure().reason};
    }
    // A fixed VHD is its data and a footer, which qemu's VHD driver leaves out.
    return !layout->serverFormat.empty() ? std::string(layout->serverFormat)
           : layout->fixedVhd            ? std::string("vpc")
                                         : std::string("raw");
}
}  // namespace

Expected<std::optional<std::string>, Refusal> backingFileName(std::string_view driver,
                                                              const ImageReader& read,
                                                              std::uint64_t fileSize) {
    if (driver == "qcow2") {
        return qcowBackingName(read, fileSize);
    }
    if (driver == "vmdk") {
        return vmdkBackingName(read, fileSize);
    }
    if (driver == "vhdx") {
        return vhdxBackingName(read, fileSize);
    }
    return std::optional<std::string>();
}

Expected<std::vector<BackingLayer>, Refusal> openBackingChain(const std::filesystem::path& image,
                                                              const struct stat& imageStatus,
                                                              std::string_view driver,
                                                              const ImageReader& readImage,
                                                              std::uint64_t imageSize) {
    std::vector<BackingLayer> chain;
    Expected<std::optional<std::string>, Refusal> name =
        backingFileName(driver, readImage, imageSize);
    if (!name) {
        return name.failure();
    }
    if (!*name) {
        return chain;
    }
    const std::filesystem::path folderPath =
        image.has_parent_path() ? image.parent_path() : std::filesystem::path(".");
    const Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStatus {};
    if (!folder || ::fstat(folder.get(), &folderStatus) != 0) {
        return Refusal{image_reasons::backingRefused(**name, image_reasons::kBackingOutsideFolder)};
    }
    std::set<std::pair<dev_t, ino_t>> seen{{imageStatus.st_dev, imageStatus.st_ino}};
    while (*name) {
        const std::string& shown = **name;
        if (chain.size() >= kDeepestChain) {
            return Refusal{image_reasons::backingRefused(shown, image_reasons::kBackingTooDeep)};
        }
        Expected<OpenedLayer, Refusal> layer =
            openLayer(shown, folder.get(), folderStatus, imageStatus.st_uid, seen);
        if (!layer) {
            return layer.failure();
        }
        const ImageReader read = fileReader(layer->file.get());
        const auto size = static_cast<std::uint64_t>(layer->status.st_size);
        Expected<std::string, Refusal> layerDriver = driverOfContent(read, size);
        if (layerDriver) {
            name = backingFileName(*layerDriver, read, size);
        }
        if (!layerDriver || !name) {
            const Refusal& why = !layerDriver ? layerDriver.failure() : name.failure();
            return Refusal{image_reasons::backingRefused(shown, why.reason)};
        }
        chain.push_back(BackingLayer{std::move(layer->file), std::move(*layerDriver)});
    }
    return chain;
}

}  // namespace tavro
