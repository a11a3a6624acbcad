// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// DOS's end-of-file mark (Ctrl-Z): a listing ends at it as at the end of its data.
inline constexpr char kEndOfFileMark = 26;

// Bytes of a listing, one at a time. End of data and character 26 both read as the end.
class ByteSource {
  public:
    static constexpr int kEnd = -1;
    virtual ~ByteSource() = default;
    // The next byte (0-255) without taking it, or kEnd.
    virtual int peek() = 0;
    // Takes the byte that peek gave.
    virtual void advance() = 0;
};

// A byte source over text held in memory.
class TextByteSource : public ByteSource {
  public:
    explicit TextByteSource(std::string_view text) : text_(text) {}
    int peek() override;
    void advance() override { ++position_; }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// True when no character is left.
bool atListingEnd(ByteSource& source);

// The next item of a listing: blanks, tabs and LFs skipped; a quoted item runs to the next
// quote; otherwise the item runs to the first comma or CR (consumed, with an LF after the CR),
// LFs and NULs inside dropped and trailing blanks removed. nullopt when only blanks or
// nothing are left.
std::optional<std::string> readListingItem(ByteSource& source);

}  // namespace tavro
