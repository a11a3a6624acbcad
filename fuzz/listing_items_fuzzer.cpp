// SPDX-License-Identifier: MIT
// Reads arbitrary bytes as a listing, item by item, the way the scanner does.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/dos/listing_items.hpp"

namespace {

// Like TextByteSource, but shows how far the reader got and that it never takes the end.
class CountingByteSource : public tavro::ByteSource {
  public:
    explicit CountingByteSource(std::string_view text) : text_(text) {}

    int peek() override {
        if (position_ >= text_.size() || text_[position_] == '\x1a') {
            return kEnd;
        }
        return static_cast<unsigned char>(text_[position_]);
    }
    void advance() override {
        FUZZ_CHECK(peek() != kEnd);
        ++position_;
    }
    std::size_t position() const { return position_; }

    // Whether the next item is a quoted one: the reader skips blanks, tabs and LFs first.
    bool quotedItemNext() const {
        std::size_t at = position_;
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n')) {
            ++at;
        }
        return at < text_.size() && text_[at] == '"';
    }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CountingByteSource source(text);
    while (!tavro::atListingEnd(source)) {
        const bool quoted = source.quotedItemNext();
        const std::size_t before = source.position();
        const auto item = tavro::readListingItem(source);
        if (!item) {
            // Only blanks were left, and they are all taken.
            FUZZ_CHECK(tavro::atListingEnd(source));
            break;
        }
        // Every item takes at least one byte, so the scan loop always ends.
        FUZZ_CHECK(source.position() > before);
        FUZZ_CHECK(item->find('\x1a') == std::string::npos);
        if (quoted) {
            // A quoted item runs to the next quote and keeps everything before it.
            FUZZ_CHECK(item->find('"') == std::string::npos);
            continue;
        }
        FUZZ_CHECK(item->find_first_of(std::string_view("\r\n,\0", 4)) == std::string::npos);
        FUZZ_CHECK(item->empty() || item->back() != ' ');
    }
    return 0;
}
