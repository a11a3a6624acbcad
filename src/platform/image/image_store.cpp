// SPDX-License-Identifier: MIT
#include "platform/image/image_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/image/image_reasons.hpp"

namespace tavro {

namespace {

// The whole file, as QEMU's byte-range locks lie inside it.
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

bool inside(std::uint64_t offset, std::size_t count, std::uint64_t size) {
    return offset <= size && count <= size - offset;
}

}  // namespace

Expected<Success, SystemError> MemoryImage::read(std::uint64_t offset,
                                                 std::span<std::uint8_t> bytes) {
    if (!inside(offset, bytes.size(), bytes_.size())) {
        return SystemError{EIO};
    }
    std::copy_n(bytes_.begin() + static_cast<long>(offset), bytes.size(), bytes.begin());
    return Success{};
}

Expected<Success, SystemError> MemoryImage::write(std::uint64_t offset,
                                                  std::span<const std::uint8_t> bytes) {
    if (!writable_) {
        return SystemError{EROFS};
    }
    if (!inside(offset, bytes.size(), bytes_.size())) {
        return SystemError{EIO};
    }
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<long>(offset));
    return Success{};
}

Expected<std::unique_ptr<ImageFile>, Refusal> ImageFile::open(const std::filesystem::path& path,
                                                              bool mustBeWritable) {
    // Another user may have put a FIFO or a device in the image's place: no open may wait for
    // a writer, and nothing is read before fstat says that it is a regular file.
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool writable = true;
    Descriptor descriptor(::open(path.c_str(), O_RDWR | kFlags));
    if (!descriptor && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        if (mustBeWritable) {
            return Refusal{std::string(image_reasons::kReadOnlyDriveC)};
        }
        writable = false;
        descriptor = Descriptor(::open(path.c_str(), O_RDONLY | kFlags));
    }
    if (!descriptor) {
        return Refusal{image_reasons::cannotOpen(errno)};
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) {
        return Refusal{image_reasons::cannotOpen(errno)};
    }
    if (!S_ISREG(status.st_mode)) {
        return Refusal{image_reasons::cannotOpen(EINVAL)};
    }

    if (writable) {
        struct flock lock = wholeFile(F_WRLCK);
        if (::fcntl(descriptor.get(), F_OFD_SETLK, &lock) != 0) {
            if (errno == EAGAIN || errno == EACCES) {
                return Refusal{std::string(image_reasons::kLocked)};
            }
            return Refusal{std::string(image_reasons::kCannotLock)};
        }
    } else {
        // A read lock is granted beside other readers' locks, and QEMU holds read locks even on
        // an image it writes: any lock at all that would stop a writer means another program
        // has the image open.
        struct flock probe = wholeFile(F_WRLCK);
        if (::fcntl(descriptor.get(), F_OFD_GETLK, &probe) != 0) {
            return Refusal{std::string(image_reasons::kCannotLock)};
        }
        if (probe.l_type != F_UNLCK) {
            return Refusal{std::string(image_reasons::kLocked)};
        }
        struct flock lock = wholeFile(F_RDLCK);
        if (::fcntl(descriptor.get(), F_OFD_SETLK, &lock) != 0) {
            if (errno == EAGAIN || errno == EACCES) {
                return Refusal{std::string(image_reasons::kLocked)};
            }
            return Refusal{std::string(image_reasons::kCannotLock)};
        }
    }
    return std::unique_ptr<ImageFile>(new ImageFile(std::move(descriptor), path, writable,
                                                    static_cast<std::uint64_t>(status.st_size),
                                                    status.st_dev, status.st_ino, status.st_uid));
}

Descriptor ImageFile::handOver() {
    struct flock unlock = wholeFile(F_UNLCK);
    ::fcntl(descriptor_.get(), F_OFD_SETLK, &unlock);
    writable_ = false;
    size_ = 0;
    return std::move(descriptor_);
}

Expected<Success, SystemError> ImageFile::read(std::uint64_t offset,
                                               std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(descriptor_.get(), bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // The end came first: the image is shorter than it was.
            return SystemError{got == 0 ? EIO : errno};
        }
        done += static_cast<std::size_t>(got);
    }
    return Success{};
}

Expected<Success, SystemError> ImageFile::write(std::uint64_t offset,
                                                std::span<const std::uint8_t> bytes) {
    if (!writable_) {
        return SystemError{EROFS};
    }
    // Never past the end: the image keeps its size.
    if (!inside(offset, bytes.size(), size_)) {
        return SystemError{EIO};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(descriptor_.get(), bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return SystemError{put == 0 ? EIO : errno};
        }
        done += static_cast<std::size_t>(put);
    }
    return Success{};
}

Expected<Success, Refusal> ImageFile::stillAtPath() {
    // O_PATH opens no data and waits for nothing, whatever has taken the name.
    const Descriptor named(::open(path_.c_str(), O_PATH | O_CLOEXEC));
    struct stat atPath {};
    struct stat held {};
    if (!named || ::fstat(named.get(), &atPath) != 0) {
        return Refusal{std::string(image_reasons::kImageReplaced)};
    }
    if (::fstat(descriptor_.get(), &held) != 0) {
        return Refusal{image_reasons::cannotRead(errno)};
    }
    if (atPath.st_dev != held.st_dev || atPath.st_ino != held.st_ino) {
        return Refusal{std::string(image_reasons::kImageReplaced)};
    }
    return Success{};
}

// The image never changes its size, so its data is all there is to flush: fdatasync spares
// the journal commit that fsync would make for the new modification time.
Expected<Success, SystemError> ImageFile::flush() {
    if (::fdatasync(descriptor_.get()) != 0) {
        return SystemError{errno};
    }
    return Success{};
}

}  // namespace tavro
