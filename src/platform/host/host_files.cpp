// SPDX-License-Identifier: MIT
#include "platform/host/host_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace tavro {

namespace {

// 64 KiB: a 100,000-entry listing still takes under a hundred writes, and the buffer stays a
// small part of what the program needs while it lists a huge folder.
constexpr std::size_t kBufferSize = 64 * 1024;

Expected<Success, SystemError> writeAll(int descriptor, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return SystemError{errno};
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return Success{};
}

// No write bits for group or others, whatever the umask allows: another user who could write
// our file could change the listing between its write and its read back.
mode_t modeForNewFile() {
    // umask can only be read by setting it; the program runs as one thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0644 & ~mask;
}

// The group and other read bits of an open file; none when it cannot be looked at.
mode_t sharedReadBitsOf(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 ? status.st_mode & 0044 : 0;
}

// ".tavro-" and six letters: the leading '.' keeps it out of every listing.
std::string temporaryName(unsigned attempt) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t seed = 0;
    if (::getentropy(&seed, sizeof seed) != 0) {
        seed = static_cast<std::uint64_t>(::getpid()) * 2654435761U + attempt;
    }
    std::string name = ".tavro-";
    for (int index = 0; index < 6; ++index) {
        name += kLetters[seed % (sizeof kLetters - 1)];
        seed /= sizeof kLetters - 1;
    }
    return name;
}

}  // namespace

Expected<std::size_t, SystemError> HostFileReader::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(descriptor_.get(), buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return SystemError{errno};
        }
    }
}

unsigned HostFileReader::sharedReadBits() const {
    return sharedReadBitsOf(descriptor_.get());
}

WriteStatus FileReplacement::appendFrom(FileReader& source) {
    if (auto* host = dynamic_cast<HostFileReader*>(&source)) {
        return appendFrom(host->descriptor());
    }
    if (WriteStatus flushed = flushBuffer(); !flushed) {
        return flushed;
    }
    sharedReadBits_ &= source.sharedReadBits();
    std::vector<char> chunk(kBufferSize);
    for (;;) {
        const Expected<std::size_t, SystemError> got = source.read(chunk.data(), chunk.size());
        if (!got) {
            return fail(FileFault::Source, got.failure().code, "read source");
        }
        if (*got == 0) {
            return Success{};
        }
        if (WriteStatus written = writeOut(chunk.data(), *got); !written) {
            return written;
        }
    }
}

FileReplacement::FileReplacement(HostFolder folder, std::string name,
                                 std::filesystem::path shownPath,
                                 std::shared_ptr<HostFlushes> flushes)
    : folder_(std::move(folder)),
      flushes_(std::move(flushes)),
      name_(std::move(name)),
      shownPath_(std::move(shownPath)) {}

FileReplacement::~FileReplacement() {
    descriptor_.reset();
    if (!identity_ && !temporary_.empty()) {
        ::unlinkat(folder_.descriptor(), temporary_.c_str(), 0);
    }
}

WriteFailure FileReplacement::fail(FileFault fault, int errorCode, std::string_view step) {
    if (!failure_) {
        std::string detail = shownPath_.string() + ": " + std::string(step);
        if (fault != FileFault::TooLarge && errorCode != 0) {
            detail += std::string(": ") + std::strerror(errorCode);
        }
        failure_ = WriteFailure{fault, errorCode, std::move(detail)};
    }
    return *failure_;
}

WriteStatus FileReplacement::usable() const {
    if (failure_) {
        return *failure_;
    }
    if (!descriptor_) {
        return WriteFailure{FileFault::Target, EBADF, shownPath_.string() + ": not open"};
    }
    return Success{};
}

WriteStatus FileReplacement::open() {
    // Created by name in the folder we hold, never through a link, readable only by us until
    // it is complete.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(attempt);
        Descriptor created(::openat(folder_.descriptor(), name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (created) {
            descriptor_ = std::move(created);
            temporary_ = std::move(name);
            buffer_.reserve(kBufferSize);
            return Success{};
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return fail(FileFault::Target, errno, "create temporary file");
}

WriteStatus FileReplacement::writeOut(const char* bytes, std::size_t count) {
    if (limit_ && written_ + count > *limit_) {
        return fail(FileFault::TooLarge, EFBIG, "would pass " + std::to_string(*limit_) + " bytes");
    }
    if (const Expected<Success, SystemError> put = writeAll(descriptor_.get(), bytes, count);
        !put) {
        return fail(FileFault::Target, put.failure().code, "write");
    }
    written_ += count;
    return Success{};
}

// Also the check that the writer can still be used.
WriteStatus FileReplacement::flushBuffer() {
    if (WriteStatus usableNow = usable(); !usableNow || buffer_.empty()) {
        return usableNow;
    }
    WriteStatus written = writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    return written;
}

WriteStatus FileReplacement::write(std::string_view bytes) {
    if (WriteStatus usableNow = usable(); !usableNow) {
        return usableNow;
    }
    if (buffer_.size() + bytes.size() > kBufferSize) {
        if (WriteStatus flushed = flushBuffer(); !flushed) {
            return flushed;
        }
    }
    if (bytes.size() >= kBufferSize) {
        return writeOut(bytes.data(), bytes.size());
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return Success{};
}

WriteStatus FileReplacement::appendByReading(int sourceDescriptor) {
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
            return Success{};
        }
        if (WriteStatus written = writeOut(chunk.data(), static_cast<std::size_t>(got)); !written) {
            return written;
        }
    }
}

WriteStatus FileReplacement::appendFrom(int sourceDescriptor) {
    if (WriteStatus flushed = flushBuffer(); !flushed) {
        return flushed;
    }
    sharedReadBits_ &= sharedReadBitsOf(sourceDescriptor);
#if defined(__linux__)
    for (;;) {
        // With a limit, one byte more than fits is asked for, so that passing it shows.
        std::size_t wanted = static_cast<std::size_t>(std::numeric_limits<int>::max());
        if (limit_) {
            wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(wanted, *limit_ - std::min(*limit_, written_) + 1));
        }
        const ssize_t copied =
            ::copy_file_range(sourceDescriptor, nullptr, descriptor_.get(), nullptr, wanted, 0U);
        if (copied > 0) {
            written_ += static_cast<std::uint64_t>(copied);
            if (limit_ && written_ > *limit_) {
                return fail(FileFault::TooLarge, EFBIG,
                            "would pass " + std::to_string(*limit_) + " bytes");
            }
            continue;
        }
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        if (copied < 0 && isNoSpaceError(errno)) {
            return fail(FileFault::Target, errno, "write");
        }
        // The end, or another file system, an old kernel or a special file. Files that claim
        // to be empty (those of /proc) end copy_file_range at once but still have bytes to
        // read, so the rest is read and written from where the kernel stopped; at a real end
        // that costs one read. Reading also tells a source fault from a target one.
        break;
    }
#endif
    return appendByReading(sourceDescriptor);
}

Expected<Success, SystemError> FileReplacement::putInPlace(bool durable) {
    const int folder = folder_.descriptor();
    // A scratch file trades places with the old one, which is then unlinked: renamed over an
    // existing file, ext4 starts writing the new one out at once, which costs a listing several
    // times what the exchange and the unlink do. A durable file is on disk already and is
    // renamed. What unlink cannot remove (a folder put at the name) is put back, and the write
    // fails as a rename over it would.
    if (!durable &&
        ::renameat2(folder, temporary_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlinkat(folder, temporary_.c_str(), 0) == 0) {
            return Success{};
        }
        const SystemError error{errno};
        ::renameat2(folder, temporary_.c_str(), folder, name_.c_str(), RENAME_EXCHANGE);
        return error;
    }
    // Nothing at the name yet (ENOENT), a file system that cannot exchange (EINVAL), or a
    // durable file: one rename over the old file, so that the name never stands empty.
    if (::renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) {
        return SystemError{errno};
    }
    return Success{};
}

CommitStatus FileReplacement::commit(bool durable) {
    if (WriteStatus flushed = flushBuffer(); !flushed) {
        return CommitFailure{CommitOutcome::NotWritten, flushed.failure()};
    }
    // A replaced file keeps its permission bits, never set-user-ID, set-group-ID or sticky (a
    // file someone else left could otherwise become theirs to run as us), nor write bits for
    // group or others (an old file of mode 666 would let them rewrite ours after we wrote it).
    // We keep reading and writing it ourselves, though: a listing of mode 000 would stop every
    // later start of a user who is not root. A new one gets 644 less the umask. Either way the
    // group and others may read it only where they may read every file it was made of.
    struct stat old {};
    const bool targetExists =
        ::fstatat(folder_.descriptor(), name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    const mode_t mode =
        (targetExists && S_ISREG(old.st_mode) ? ((old.st_mode & 0755) | 0600) : modeForNewFile()) &
        ~(0044 & ~sharedReadBits_);
    if (::fchmod(descriptor_.get(), mode) != 0) {
        return failCommit(errno, "set permissions");
    }
    if (durable) {
        // The bytes first: a rename that reached the disk before them would leave the name
        // on a file of nothing after a crash.
        if (const Expected<Success, SystemError> flushed = flushes_->flushFile(descriptor_.get());
            !flushed) {
            return failCommit(flushed.failure().code, "flush to disk");
        }
    }
    struct stat created {};
    if (::fstat(descriptor_.get(), &created) != 0) {
        return failCommit(errno, "look at temporary file");
    }
    Descriptor written(::fcntl(descriptor_.get(), F_DUPFD_CLOEXEC, 0));
    if (::close(descriptor_.release()) != 0) {
        return failCommit(errno, "close");
    }
    if (const Expected<Success, SystemError> placed = putInPlace(durable); !placed) {
        return failCommit(placed.failure().code, "rename into place");
    }
    temporary_.clear();
    // Someone who may write the folder can rename a file of theirs over the temporary name
    // before our rename, or over the target after it: the name must hold the file written.
    struct stat placed {};
    if (::fstatat(folder_.descriptor(), name_.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 ||
        placed.st_dev != created.st_dev || placed.st_ino != created.st_ino) {
        return failCommit(0, "another file stands at the name after the rename");
    }
    identity_ = FileIdentity{static_cast<std::uint64_t>(created.st_dev),
                             static_cast<std::uint64_t>(created.st_ino)};
    writtenFile_ = std::move(written);
    if (durable) {
        // The rename itself reaches the disk with the folder. When that fails the new file is
        // still the one in place, so this is no failure to write, only a weaker promise.
        if (const Expected<Success, SystemError> flushed =
                flushes_->flushFolder(folder_.descriptor());
            !flushed) {
            const int code = flushed.failure().code;
            return CommitFailure{CommitOutcome::WrittenNotFlushed,
                                 WriteFailure{FileFault::Target, code,
                                              shownPath_.string() +
                                                  ": flush of its folder: " + std::strerror(code)}};
        }
    }
    return Success{};
}

}  // namespace tavro
