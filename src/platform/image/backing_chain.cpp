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

std::uint64_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int index = 0; index < count; ++index) {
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
    if (const Expected<Done, SystemError> done = read(0, header); !done) {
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
    if (const Expected<Done, SystemError> done =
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
    if (const Expected<Done, SystemError> done =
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
                        std::span<std::uint8_t> bytes) -> Expected<Done, SystemError> {
        const ssize_t got =
            ::pread(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (got < 0) {
            return SystemError{errno};
        }
        // Shorter than its header says: as a read past the end.
        if (static_cast<std::size_t>(got) != bytes.size()) {
            return SystemError{EIO};
        }
        return Done{};
    };
}

// The qemu driver that a backing file's content calls for, told by its content as an image's.
Expected<std::string, Refusal> driverOfContent(const ImageReader& read, std::uint64_t size) {
    std::array<std::uint8_t, 512> head{};
    std::array<std::uint8_t, 512> tail{};
    const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, 512));
    Expected<Done, SystemError> done = read(0, std::span(head).first(headBytes));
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
