#include "platform/host_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace tavro {

namespace {

// 64 KiB: a 100,000-entry listing still takes under a hundred writes, and the buffer stays a
// small part of what the program needs while it lists a huge folder.
constexpr std::size_t kBufferSize = 64 * 1024;

bool writeAll(int descriptor, const char* bytes, std::size_t count, int& errorCode) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            errorCode = errno;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

mode_t modeForNewFile() {
    // umask can only be read by setting it; the program runs as one thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool isNoSpaceError(int errorCode) {
    return errorCode == ENOSPC || errorCode == EFBIG || errorCode == EDQUOT;
}

FileReplacement::FileReplacement(std::filesystem::path target) : target_(std::move(target)) {}

FileReplacement::~FileReplacement() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (!committed_ && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

bool FileReplacement::fail(FileFault fault, int errorCode, std::string_view step) {
    if (fault_ == FileFault::None) {
        fault_ = fault;
        errorCode_ = errorCode;
        failedStep_ = step;
    }
    return false;
}

std::string FileReplacement::errorDetail() const {
    if (fault_ == FileFault::None) {
        return {};
    }
    return target_.string() + ": " + failedStep_ + ": " + std::strerror(errorCode_);
}

bool FileReplacement::open() {
    // The temp name begins with '.', so a listing never shows it.
    std::string pattern = (target_.parent_path() / ".tavro-XXXXXX").string();
    descriptor_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        return fail(FileFault::Target, errno, "create temporary file");
    }
    temporary_ = pattern;
    buffer_.reserve(kBufferSize);
    return true;
}

bool FileReplacement::flushBuffer() {
    if (buffer_.empty()) {
        return true;
    }
    int errorCode = 0;
    const bool written = writeAll(descriptor_, buffer_.data(), buffer_.size(), errorCode);
    buffer_.clear();
    return written || fail(FileFault::Target, errorCode, "write");
}

bool FileReplacement::write(std::string_view bytes) {
    if (fault_ != FileFault::None || descriptor_ < 0) {
        return false;
    }
    if (buffer_.size() + bytes.size() > kBufferSize && !flushBuffer()) {
        return false;
    }
    if (bytes.size() >= kBufferSize) {
        int errorCode = 0;
        return writeAll(descriptor_, bytes.data(), bytes.size(), errorCode) ||
               fail(FileFault::Target, errorCode, "write");
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
}

bool FileReplacement::appendByReading(int sourceDescriptor) {
    std::vector<char> chunk(kBufferSize);
    for (;;) {
        const ssize_t got = ::read(sourceDescriptor, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(FileFault::Source, errno, "read source");
        }
        if (got == 0) {
            return true;
        }
        int errorCode = 0;
        if (!writeAll(descriptor_, chunk.data(), static_cast<std::size_t>(got), errorCode)) {
            return fail(FileFault::Target, errorCode, "write");
        }
    }
}

bool FileReplacement::appendFrom(int sourceDescriptor) {
    if (fault_ != FileFault::None || descriptor_ < 0 || !flushBuffer()) {
        return false;
    }
#if defined(__linux__)
    for (;;) {
        const ssize_t copied =
            ::copy_file_range(sourceDescriptor, nullptr, descriptor_, nullptr,
                              static_cast<std::size_t>(std::numeric_limits<int>::max()), 0U);
        if (copied == 0) {
            return true;
        }
        if (copied > 0) {
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (isNoSpaceError(errno)) {
            return fail(FileFault::Target, errno, "write");
        }
        // Another file system, an old kernel or a special file: read and write instead,
        // from where the kernel stopped. That also tells a source fault from a target one.
        break;
    }
#endif
    return appendByReading(sourceDescriptor);
}

bool FileReplacement::commit(bool durable) {
    if (fault_ != FileFault::None || descriptor_ < 0 || !flushBuffer()) {
        return false;
    }
    // A replaced file keeps its permissions; a new one gets the usual ones.
    struct stat old {};
    const bool targetExists = ::lstat(target_.c_str(), &old) == 0;
    const mode_t mode =
        targetExists && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : modeForNewFile();
    if (::fchmod(descriptor_, mode) != 0) {
        return fail(FileFault::Target, errno, "set permissions");
    }
    if (durable && ::fsync(descriptor_) != 0) {
        return fail(FileFault::Target, errno, "flush to disk");
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0) {
        return fail(FileFault::Target, errno, "close");
    }
    // A rename over an existing file makes ext4 write the new one out first (its guard for
    // programs that skip fsync), which costs each listing a few hundred microseconds. A file
    // that need not survive a power cut takes the place of an old one removed just before.
    if (!durable && targetExists && !S_ISDIR(old.st_mode)) {
        ::unlink(target_.c_str());
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        return fail(FileFault::Target, errno, "rename into place");
    }
    committed_ = true;
    if (durable) {
        // The rename itself reaches the disk with the folder.
        const int folder =
            ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    return true;
}

}  // namespace tavro
