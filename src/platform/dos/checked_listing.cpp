// SPDX-License-Identifier: MIT
#include "platform/dos/checked_listing.hpp"

#include <cerrno>
#include <vector>

namespace tavro {

bool DigestingWriter::write(std::string_view bytes) {
    digest_.add(bytes);
    return writer_->write(bytes);
}

bool DigestingWriter::appendFrom(FileReader& source) {
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const long got = source.read(chunk.data(), chunk.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!write(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
    }
}

long CheckedListingReader::read(char* buffer, std::size_t size) {
    if (changed_) {
        errno = EBADMSG;
        return -1;
    }
    const long got = reader_->read(buffer, size);
    if (got > 0) {
        read_.add(std::string_view(buffer, static_cast<std::size_t>(got)));
    } else if (got == 0 && size > 0 && !(read_ == written_)) {
        changed_ = true;
        errno = EBADMSG;
        return -1;
    }
    return got;
}

}  // namespace tavro
