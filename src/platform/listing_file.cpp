/*
 * Reads items one by one from a listing that the command shell locates on the host. Once open has
 * succeeded, atEnd and readItem each wrap the same stdio stream in a short-lived byte source and
 * leave the parsing to the listing functions. The stream itself keeps the position between calls.
 */
#include "platform/listing_file.hpp"

#include <cerrno>
#include <cstring>

#include "platform/listing_items.hpp"
#include "platform/messages.hpp"

namespace tavro {

namespace {

constexpr std::string_view kListingPath = "c:\\files.dat";
// Small enough not to count next to the rest of the program, large enough for few reads.
constexpr std::size_t kReadBuffer = 64 * 1024;

class FileByteSource : public ByteSource {
  public:
    explicit FileByteSource(std::FILE* file) : file_(file) {}
    // Puts the byte back, so only advance moves the position. Byte 26, the DOS end-of-file mark,
    // also stays unread: later peeks report the end again, even with data after it.
    int peek() override {
        const int byte = getc_unlocked(file_);
        if (byte == EOF) {
            return kEnd;
        }
        ungetc(byte, file_);
        return byte == 26 ? kEnd : byte;
    }
    void advance() override { getc_unlocked(file_); }

  private:
    std::FILE* file_;
};

}  // namespace

ListingFile::ListingFile(const CommandShell& shell) : shell_(shell) {}

ListingFile::~ListingFile() {
    close();
}

Status ListingFile::open() {
    // A failed open therefore leaves no earlier listing open.
    close();
    std::string reason;
    const std::optional<std::filesystem::path> hostPath = shell_.locateFile(kListingPath, &reason);
    if (!hostPath) {
        return PlatformFailure{std::string(messages::kFileNotFound), reason};
    }
    file_ = std::fopen(hostPath->c_str(), "rbe");
    if (file_ == nullptr) {
        return PlatformFailure{std::string(messages::kFileNotFound),
                               hostPath->string() + ": " + std::strerror(errno)};
    }
    // Has to come before the first read from the stream.
    std::setvbuf(file_, nullptr, _IOFBF, kReadBuffer);
    return Done{};
}

bool ListingFile::atEnd() {
    if (file_ == nullptr) {
        return true;
    }
    FileByteSource source(file_);
    return atListingEnd(source);
}

Expected<std::string> ListingFile::readItem() {
    if (file_ == nullptr) {
        return PlatformFailure{std::string(messages::kInputPastEndOfFile),
                               "the listing file is not open"};
    }
    FileByteSource source(file_);
    std::optional<std::string> item = readListingItem(source);
    if (!item) {
        return PlatformFailure{std::string(messages::kInputPastEndOfFile),
                               "c:\\files.dat: only blanks or nothing left to read"};
    }
    return std::move(*item);
}

void ListingFile::close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        // Lets close run again, as from the destructor, without a second fclose.
        file_ = nullptr;
    }
}

}  // namespace tavro
