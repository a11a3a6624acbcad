// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/host/descriptor.hpp"
#include "platform/image/refusal.hpp"

namespace tavro {

// The bytes of a disk image: read and written in place, never grown.
class ImageStore {
  public:
    virtual ~ImageStore() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool writable() const = 0;
    // All of `bytes` from `offset`, or the errno (EIO past the end).
    virtual Expected<Success, SystemError> read(std::uint64_t offset,
                                                std::span<std::uint8_t> bytes) = 0;
    virtual Expected<Success, SystemError> write(std::uint64_t offset,
                                                 std::span<const std::uint8_t> bytes) = 0;
    // What was written so far is on disk when it returns: the barrier between the steps of a
    // write that must reach the disk in order.
    virtual Expected<Success, SystemError> flush() = 0;
    // Whether the image is still the file that its path names: another program may rename a new
    // file over it, and what is written into the old one then reaches nobody. A refusal says so.
    // A store that no path names always is.
    virtual Expected<Success, Refusal> stillAtPath() { return Success{}; }
    // Lets go of what the store keeps of `bytes` bytes from `offset`, so that the reads of them
    // after it come from the disk: another program may have written there since. A store that
    // keeps nothing has nothing to do.
    virtual void readAfresh(std::uint64_t offset, std::uint64_t bytes) {
        static_cast<void>(offset);
        static_cast<void>(bytes);
    }
};

// An image held in memory, for tests and the fuzzer.
class MemoryImage : public ImageStore {
  public:
    explicit MemoryImage(std::vector<std::uint8_t> bytes, bool writable = true)
        : bytes_(std::move(bytes)), writable_(writable) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool writable() const override { return writable_; }
    Expected<Success, SystemError> read(std::uint64_t offset,
                                        std::span<std::uint8_t> bytes) override;
    Expected<Success, SystemError> write(std::uint64_t offset,
                                         std::span<const std::uint8_t> bytes) override;
    Expected<Success, SystemError> flush() override { return Success{}; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    bool writable_;
};

// A disk image file on the host, held open and locked until it is dropped. The lock is an
// open file description lock (fcntl F_OFD_SETLK), which QEMU takes on its images too: a
// writable image is locked for writing, so that no such program can have it open meanwhile; a
// read-only one for reading, once no other program is found holding a lock on it.
class ImageFile : public ImageStore {
  public:
    // Opens `path` for reading and writing, or for reading only when writing is not permitted
    // (refused when `mustBeWritable`), and locks it; a refusal says why it cannot be used.
    static Expected<std::unique_ptr<ImageFile>, Refusal> open(const std::filesystem::path& path,
                                                              bool mustBeWritable);

    std::uint64_t size() const override { return size_; }
    bool writable() const override { return writable_; }
    Expected<Success, SystemError> read(std::uint64_t offset,
                                        std::span<std::uint8_t> bytes) override;
    Expected<Success, SystemError> write(std::uint64_t offset,
                                         std::span<const std::uint8_t> bytes) override;
    Expected<Success, SystemError> flush() override;
    // The file that the path names now, opened on its own and compared by device and inode
    // with the one held here; nothing is read through it.
    Expected<Success, Refusal> stillAtPath() override;
    // The host file's device and inode: two names of one image are one image.
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }
    uid_t owner() const { return owner_; }
    // The open file, its lock let go, for a disk server that takes QEMU's locks on it itself;
    // the image is of no more use here.
    Descriptor handOver();

  private:
    ImageFile(Descriptor descriptor, std::filesystem::path path, bool writable, std::uint64_t size,
              dev_t device, ino_t inode, uid_t owner)
        : descriptor_(std::move(descriptor)),
          path_(std::move(path)),
          writable_(writable),
          size_(size),
          device_(device),
          inode_(inode),
          owner_(owner) {}

    Descriptor descriptor_;
    std::filesystem::path path_;
    bool writable_;
    std::uint64_t size_;
    dev_t device_;
    ino_t inode_;
    uid_t owner_;
};

}  // namespace tavro
