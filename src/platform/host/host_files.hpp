// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_flushes.hpp"
#include "platform/host/host_walk.hpp"

namespace tavro {

// A regular host file opened for reading through the walk.
class HostFileReader : public FileReader {
  public:
    explicit HostFileReader(OpenedFile opened)
        : descriptor_(std::move(opened.descriptor)), identity_(opened.identity) {}
    Expected<std::size_t, SystemError> read(char* buffer, std::size_t size) override;
    // What was opened stays the same file while it is open.
    FileIdentity identity() const override { return identity_; }
    unsigned sharedReadBits() const override;
    int descriptor() const { return descriptor_.get(); }

  private:
    Descriptor descriptor_;
    FileIdentity identity_;
};

// A new version of the file `name` in `folder`, written beside it as a hidden temp file and put
// in place with one rename, both through the folder's descriptor. Until commit the old file
// stays exactly as it was; a replacement that is dropped without commit leaves nothing behind.
// A link standing at the target is replaced itself, never written through.
class FileReplacement : public FileWriter {
  public:
    // `shownPath` names the target in error details; nothing is opened by it.
    FileReplacement(HostFolder folder, std::string name, std::filesystem::path shownPath,
                    std::shared_ptr<HostFlushes> flushes = systemFlushes());
    ~FileReplacement() override;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the temp file in the target's folder.
    WriteStatus open() override;
    // Buffered; the buffer is large so that long listings cost few system calls.
    WriteStatus write(std::string_view bytes) override;
    // Appends the rest of an open file, in the kernel where it can.
    WriteStatus appendFrom(int sourceDescriptor);
    WriteStatus appendFrom(FileReader& source) override;
    // The most bytes the new file may hold: whatever the sources said of their sizes, the
    // writing stops as soon as it would pass this, and the replacement fails (TooLarge).
    void setLimit(std::uint64_t bytes) override { limit_ = bytes; }
    // Writes out the buffer, flushes it when `durable`, renames over the target, checks that
    // the name holds the file written, then flushes the folder when `durable`. NotWritten, also
    // when another file stands at the name after the rename. WrittenNotFlushed when only that last
    // flush failed: the new file is in place, but a host that stops now may bring the old one back.
    // Each failure's detail is the host path, the step and the host's reason.
    CommitStatus commit(bool durable) override;
    // The new file, once committed.
    std::optional<FileIdentity> identity() const override { return identity_; }
    // A descriptor of the new file, once committed. Holding it keeps the file's inode from
    // being handed to another file, so that its identity stays its own.
    std::shared_ptr<const void> keepWritten() override {
        return std::make_shared<const Descriptor>(std::move(writtenFile_));
    }

    const std::filesystem::path& target() const { return shownPath_; }

  private:
    WriteStatus flushBuffer();
    // The failure of `step`, kept as the writer's failure unless an earlier one is.
    WriteFailure fail(FileFault fault, int errorCode, std::string_view step);
    CommitFailure failCommit(int errorCode, std::string_view step) {
        return CommitFailure{CommitOutcome::NotWritten, fail(FileFault::Target, errorCode, step)};
    }
    // The earlier failure, or one for a call that comes before open or after commit.
    WriteStatus usable() const;
    WriteStatus appendByReading(int sourceDescriptor);
    WriteStatus writeOut(const char* bytes, std::size_t count);
    // The new file at the target's name, in one step; the errno when it could not be put there.
    Expected<Success, SystemError> putInPlace(bool durable);

    HostFolder folder_;
    std::shared_ptr<HostFlushes> flushes_;
    std::string name_;
    std::filesystem::path shownPath_;
    std::string temporary_;
    Descriptor descriptor_;
    std::uint64_t written_ = 0;
    std::optional<std::uint64_t> limit_;
    std::optional<FileIdentity> identity_;
    Descriptor writtenFile_;
    // What the sources let group and others read; the new file lends them no more.
    mode_t sharedReadBits_ = 0044;
    std::vector<char> buffer_;
    // The first failure, if there was one.
    std::optional<WriteFailure> failure_;
};

}  // namespace tavro
