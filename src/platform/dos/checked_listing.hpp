// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/keyed_digest.hpp"
#include "core/volume.hpp"

namespace tavro {

// A listing is read back only as the very bytes it was written with: the writer keeps a keyed
// digest of what it was given, the reader one of what it read, and the two must agree at the
// end. Whoever rewrites the file in place between (on a folder that ignores modes, in a disk
// image they may write) cannot make their bytes pass for ours.
class DigestingWriter : public FileWriter {
  public:
    explicit DigestingWriter(std::unique_ptr<FileWriter> writer) : writer_(std::move(writer)) {}

    WriteStatus open() override { return writer_->open(); }
    WriteStatus write(std::string_view bytes) override;
    // Read here and written on, so that the digest holds these bytes too.
    WriteStatus appendFrom(FileReader& source) override;
    void setLimit(std::uint64_t bytes) override { writer_->setLimit(bytes); }
    CommitStatus commit(bool durable) override;
    std::optional<FileIdentity> identity() const override { return writer_->identity(); }
    std::shared_ptr<const void> keepWritten() override { return writer_->keepWritten(); }

    const KeyedDigest& digest() const { return digest_; }

  private:
    std::unique_ptr<FileWriter> writer_;
    KeyedDigest digest_;
    // A source that failed to read: the writer below never saw it, and must not commit.
    std::optional<WriteFailure> sourceFailure_;
};

// A listing opened for reading, held to the digest of what was written into it.
class CheckedListingReader : public FileReader {
  public:
    CheckedListingReader(std::unique_ptr<FileReader> reader, KeyedDigest written)
        : reader_(std::move(reader)), written_(written) {}

    // At the end, EBADMSG when the bytes read are not those written.
    Expected<std::size_t, SystemError> read(char* buffer, std::size_t size) override;
    FileIdentity identity() const override { return reader_->identity(); }
    // Whether the end was reached with other bytes than those written.
    bool changed() const { return changed_; }

  private:
    std::unique_ptr<FileReader> reader_;
    KeyedDigest written_;
    KeyedDigest read_;
    bool changed_ = false;
};

}  // namespace tavro
