// SPDX-License-Identifier: MIT
#include "platform/dos/listing_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "platform/dos/listing_items.hpp"

namespace tavro {

namespace {

// Small enough not to count next to the rest of the program, large enough for few reads.
constexpr std::size_t kReadBuffer = 64 * 1024;

}  // namespace

// The listing's bytes from our own buffer, refilled a block at a time.
class ListingBytes : public ByteSource {
  public:
    explicit ListingBytes(ListingFile& file) : file_(file) {}
    int peek() override {
        if (file_.position_ == file_.filled_ && !refill()) {
            return kEnd;
        }
        const auto byte = static_cast<unsigned char>(file_.buffer_[file_.position_]);
        return byte == kEndOfFileMark ? kEnd : byte;
    }
    void advance() override {
        if (file_.position_ < file_.filled_) {
            ++file_.position_;
        }
    }

  private:
    bool refill() {
        if (file_.atFileEnd_ || !file_.reader_) {
            return false;
        }
        const long got = file_.reader_->read(file_.buffer_.data(), file_.buffer_.size());
        if (got <= 0) {
            // A read error ends the listing here too, and ListingFile says why.
            file_.atFileEnd_ = true;
            if (got < 0) {
                file_.noteReadFailure(errno);
            }
            return false;
        }
        file_.position_ = 0;
        file_.filled_ = static_cast<std::size_t>(got);
        return true;
    }

    ListingFile& file_;
};

ListingFile::ListingFile(const CommandShell& shell) : shell_(shell) {}

Status ListingFile::open() {
    close();
    Expected<std::unique_ptr<CheckedListingReader>> opened =
        shell_.openListing(dos_names::kListingFile);
    if (!opened) {
        return opened.failure();
    }
    reader_ = std::move(*opened);
    buffer_.resize(kReadBuffer);
    return Done{};
}

bool ListingFile::atEnd() {
    if (!reader_) {
        return true;
    }
    ListingBytes source(*this);
    if (!atListingEnd(source)) {
        return false;
    }
    readToTheEnd();
    return !problem_;
}

void ListingFile::readToTheEnd() {
    if (checkedToTheEnd_) {
        return;
    }
    checkedToTheEnd_ = true;
    // Past an end-of-file mark too: a mark put in early must not hide what follows it.
    while (!atFileEnd_) {
        const long got = reader_->read(buffer_.data(), buffer_.size());
        if (got <= 0) {
            atFileEnd_ = true;
            if (got < 0) {
                noteReadFailure(errno);
            }
        }
    }
    position_ = 0;
    filled_ = 0;
}

void ListingFile::noteReadFailure(int errorCode) {
    if (!problem_) {
        problem_ = reader_->changed()
                       ? std::string("changed since the listing wrote it, so it is not read")
                       : std::string("cannot be read: ") + std::strerror(errorCode);
    }
}

std::optional<std::string> ListingFile::readBufferedItem() {
    const char* const data = buffer_.data();
    const char* const end = data + filled_;
    const char* start = data + position_;
    while (start < end && (*start == ' ' || *start == '\t' || *start == '\n')) {
        ++start;
    }
    if (start == end || *start == '"' || *start == kEndOfFileMark) {
        return std::nullopt;
    }
    const char* stop = static_cast<const char*>(std::memchr(start, '\r', end - start));
    if (stop == nullptr) {
        return std::nullopt;
    }
    if (const void* comma = std::memchr(start, ',', stop - start)) {
        stop = static_cast<const char*>(comma);
    }
    if (std::memchr(start, kEndOfFileMark, stop - start) != nullptr) {
        return std::nullopt;
    }
    const char* next = stop + 1;
    if (*stop == '\r') {
        // Whether an LF follows is known only once the next byte is in.
        if (next == end) {
            return std::nullopt;
        }
        if (*next == '\n') {
            ++next;
        }
    }
    std::string item(start, stop);
    if (std::memchr(item.data(), '\n', item.size()) != nullptr ||
        std::memchr(item.data(), '\0', item.size()) != nullptr) {
        std::erase_if(item, [](char byte) { return byte == '\n' || byte == '\0'; });
    }
    while (!item.empty() && item.back() == ' ') {
        item.pop_back();
    }
    position_ = static_cast<std::size_t>(next - data);
    return item;
}

Expected<std::string> ListingFile::readItem() {
    if (!reader_) {
        return PlatformFailure{std::string(messages::kInputPastEndOfFile),
                               "the listing file is not open"};
    }
    if (problem_) {
        return PlatformFailure{std::string(messages::kFileNotFound),
                               shell_.describeFile(dos_names::kListingFile) + ": " + *problem_};
    }
    if (std::optional<std::string> item = readBufferedItem()) {
        return std::move(*item);
    }
    ListingBytes source(*this);
    std::optional<std::string> item = readListingItem(source);
    if (problem_) {
        return readItem();
    }
    if (!item) {
        return PlatformFailure{
            std::string(messages::kInputPastEndOfFile),
            std::string(dos_names::kListingFile) + ": only blanks or nothing left to read"};
    }
    return std::move(*item);
}

void ListingFile::close() {
    reader_.reset();
    position_ = 0;
    filled_ = 0;
    atFileEnd_ = false;
    checkedToTheEnd_ = false;
    problem_.reset();
}

}  // namespace tavro
