// SPDX-License-Identifier: MIT
#include "platform/dos/checked_listing.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace tavro {

// Hands a listing's bytes to the wrapped writer while digesting them, and later digests what is
// read back to compare the two at the end. A source that fails to read is remembered, and write
// and commit then refuse with that failure.
WriteStatus DigestingWriter::write(std::string_view bytes) {
    if (sourceFailure_) {
        return *sourceFailure_;
    }
    digest_.add(bytes);
    return writer_->write(bytes);
}

WriteStatus DigestingWriter::appendFrom(FileReader& source) {
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const Expected<std::size_t, SystemError> got = source.read(chunk.data(), chunk.size());
        if (!got) {
            const int errorCode = got.failure().code;
            sourceFailure_ = WriteFailure{FileFault::Source, errorCode,
                                          std::string("read source: ") + std::strerror(errorCode)};
            return *sourceFailure_;
        }
        if (*got == 0) {
            return Success{};
        }
        // Goes through this class's own write, which digests the chunk before passing it on.
        if (WriteStatus written = write(std::string_view(chunk.data(), *got)); !written) {
            return written;
        }
    }
}

CommitStatus DigestingWriter::commit(bool durable) {
    if (sourceFailure_) {
        return CommitFailure{CommitOutcome::NotWritten, *sourceFailure_};
    }
    return writer_->commit(durable);
}

Expected<std::size_t, SystemError> CheckedListingReader::read(char* buffer, std::size_t size) {
    // Once a mismatch is found, later reads fail too.
    if (changed_) {
        return SystemError{EBADMSG};
    }
    const Expected<std::size_t, SystemError> got = reader_->read(buffer, size);
    if (got && *got > 0) {
        read_.add(std::string_view(buffer, *got));
    } else if (got && size > 0 && !(read_ == written_)) {
        changed_ = true;
        return SystemError{EBADMSG};
    }
    return got;
}

}  // namespace tavro
