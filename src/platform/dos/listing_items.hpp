// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/volume.hpp"

namespace tavro {

// DOS's end-of-file mark (Ctrl-Z): a listing ends at it as at the end of its data.
inline constexpr char kEndOfFileMark = 26;

// The part of a listing's bytes that is its data: all before the first end-of-file mark.
std::string_view listingData(std::string_view bytes);

// What the bytes at hand say of the next item of a listing's data.
struct ItemScan {
    enum class Kind {
        Item,
        // Only blanks, tabs and LFs, or nothing, are left.
        NothingLeft,
        // The bytes that may follow could still change the item: nothing is taken.
        NeedsMore,
    };
    Kind kind = Kind::NeedsMore;
    std::string item;
    // What the item took, with the blanks before it and what ends it.
    std::size_t taken = 0;
};

// The next item of `data`: blanks, tabs and LFs skipped; a quoted item runs to the next quote,
// then blanks and one comma or line end (CR, CR LF or LF) are taken; otherwise the item runs to
// the first comma or CR (taken, with an LF after the CR), LFs and NULs inside dropped and
// trailing blanks removed. With `moreFollows` the data may go on past `data`.
ItemScan scanListingItem(std::string_view data, bool moreFollows);

// A listing's items from a file read a block at a time: each item is cut from the block it lies
// in, and only an item that runs past the block's end has its part moved to the front before
// the next read. The data ends at the file's end or at its first end-of-file mark.
class ListingItemReader {
  public:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    explicit ListingItemReader(FileReader& source, std::size_t blockSize = kBlockSize);

    // Whether no byte of the data is left; the errno when a read failed.
    Expected<bool, SystemError> atEnd();
    // Whether bytes of the data are at hand, so that it is not at its end: asked before every
    // item, it costs no read and no result to unpack.
    bool holdsData() const { return position_ < filled_; }
    // The next item; none when only blanks or nothing are left; the errno when a read failed.
    Expected<std::optional<std::string>, SystemError> next();
    // Reads what is left of the file, past an end-of-file mark too.
    Expected<Success, SystemError> readToTheEnd();

  private:
    // Reads one more block behind what is held; moves what is held to the front first, and
    // makes room when an item fills the whole buffer.
    Expected<Success, SystemError> fill();

    FileReader& source_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool dataEnded_ = false;
    bool fileEnded_ = false;
};

}  // namespace tavro
