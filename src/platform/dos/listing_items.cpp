// SPDX-License-Identifier: MIT
#include "platform/dos/listing_items.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavro {

namespace {

// Cuts a listing into items in two layers. The scan functions are pure: they look at the bytes at
// hand and give an item, nothing left, or a request for more, with the number of bytes used.
// ListingItemReader owns the buffer, advances position_ by that number, and answers a request for
// more by calling fill and scanning again from the item's start. dataEnded_ tells the scans that
// the bytes at hand are final, while fileEnded_ separately tells whether the file itself has run
// out.
bool isSkippedBeforeAnItem(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n';
}

const char* find(const char* from, const char* end, char wanted) {
    return static_cast<const char*>(
        std::memchr(from, wanted, static_cast<std::size_t>(end - from)));
}

ItemScan needsMore() {
    return ItemScan{};
}

ItemScan scanned(std::string item, const char* begin, const char* next) {
    return ItemScan{ItemScan::Kind::Item, std::move(item), static_cast<std::size_t>(next - begin)};
}

// The CR LF pair counts as one line end: with the CR last at hand, the LF may be still to come.
bool lineEndUndecided(const char* carriageReturn, const char* end, bool moreFollows) {
    return moreFollows && carriageReturn + 1 == end;
}

// The text between the quotes is kept as it is, commas, line ends and trailing blanks included.
// For "A,B" ,C with the quotes as shown, the item is A,B and seven bytes are taken, so the next
// scan starts at C. Any other byte after the closing quote is left for the next item.
ItemScan scanQuoted(const char* begin, const char* quote, const char* end, bool moreFollows) {
    const char* const text = quote + 1;
    const char* const close = find(text, end, '"');
    if (close == nullptr) {
        if (moreFollows) {
            return needsMore();
        }
        return scanned(std::string(text, end), begin, end);
    }
    const char* next = close + 1;
    while (next < end && *next == ' ') {
        ++next;
    }
    // With only blanks behind the quote so far, the comma or line end that belongs to this item
    // may be in the next block. Giving the item now would leave that comma behind to be read as an
    // extra empty item.
    if (next == end && moreFollows) {
        return needsMore();
    }
    if (next < end) {
        if (*next == ',' || *next == '\n') {
            ++next;
        } else if (*next == '\r') {
            if (lineEndUndecided(next, end, moreFollows)) {
                return needsMore();
            }
            ++next;
            if (next < end && *next == '\n') {
                ++next;
            }
        }
    }
    return scanned(std::string(text, close), begin, next);
}

// The comma is searched only up to the first CR, so one on a later line cannot end this item. AB,
// two blanks, a comma and C give AB with five bytes taken. A lone LF does not end a plain item: A
// LF B CR LF gives AB.
ItemScan scanPlain(const char* begin, const char* start, const char* end, bool moreFollows) {
    const char* stop = find(start, end, '\r');
    if (const char* comma = find(start, stop != nullptr ? stop : end, ',')) {
        stop = comma;
    }
    const char* next = end;
    if (stop == nullptr) {
        if (moreFollows) {
            return needsMore();
        }
        stop = end;
    } else {
        next = stop + 1;
        if (*stop == '\r') {
            if (lineEndUndecided(stop, end, moreFollows)) {
                return needsMore();
            }
            if (next < end && *next == '\n') {
                ++next;
            }
        }
    }
    std::string item(start, stop);
    // LFs and NULs go before the blanks are trimmed, so that a blank in front of a final LF is at
    // the end by then and is removed too.
    if (std::memchr(item.data(), '\n', item.size()) != nullptr ||
        std::memchr(item.data(), '\0', item.size()) != nullptr) {
        std::erase_if(item, [](char byte) { return byte == '\n' || byte == '\0'; });
    }
    while (!item.empty() && item.back() == ' ') {
        item.pop_back();
    }
    return scanned(std::move(item), begin, next);
}

}  // namespace

std::string_view listingData(std::string_view bytes) {
    return bytes.substr(0, bytes.find(kEndOfFileMark));
}

ItemScan scanListingItem(std::string_view data, bool moreFollows) {
    const char* const begin = data.data();
    const char* const end = begin + data.size();
    const char* start = begin;
    // A CR is not skipped, so an empty line (CR LF) gives an empty item rather than vanishing.
    while (start < end && isSkippedBeforeAnItem(*start)) {
        ++start;
    }
    if (start == end) {
        if (moreFollows) {
            return needsMore();
        }
        return ItemScan{ItemScan::Kind::NothingLeft, {}, data.size()};
    }
    if (*start == '"') {
        return scanQuoted(begin, start, end, moreFollows);
    }
    return scanPlain(begin, start, end, moreFollows);
}

// A block of 0 is raised to 1: doubling an empty buffer would leave it empty, and a read into no
// room would look like the end of the file.
ListingItemReader::ListingItemReader(FileReader& source, std::size_t blockSize)
    : source_(source), buffer_(std::max<std::size_t>(blockSize, 1)) {}

Expected<bool, SystemError> ListingItemReader::atEnd() {
    while (position_ == filled_ && !dataEnded_) {
        if (Expected<Success, SystemError> filled = fill(); !filled) {
            return filled.failure();
        }
    }
    return position_ == filled_;
}

// Each round either yields a result or calls fill, which adds bytes, sets dataEnded_ or fails.
// Once dataEnded_ is set the scan no longer asks for more, so the loop ends.
Expected<std::optional<std::string>, SystemError> ListingItemReader::next() {
    for (;;) {
        ItemScan scan = scanListingItem(
            std::string_view(buffer_.data() + position_, filled_ - position_), !dataEnded_);
        if (scan.kind != ItemScan::Kind::NeedsMore) {
            position_ += scan.taken;
            if (scan.kind == ItemScan::Kind::NothingLeft) {
                return std::optional<std::string>();
            }
            return std::optional<std::string>(std::move(scan.item));
        }
        if (Expected<Success, SystemError> filled = fill(); !filled) {
            return filled.failure();
        }
    }
}

Expected<Success, SystemError> ListingItemReader::fill() {
    if (position_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + position_, filled_ - position_);
        filled_ -= position_;
        position_ = 0;
    }
    // The buffer is still full after the move, so one unfinished item occupies all of it; 64 KiB
    // becomes 128 KiB.
    if (filled_ == buffer_.size()) {
        buffer_.resize(buffer_.size() * 2);
    }
    const Expected<std::size_t, SystemError> got =
        source_.read(buffer_.data() + filled_, buffer_.size() - filled_);
    if (!got || *got == 0) {
        // A read error ends the data here too; the caller says why.
        dataEnded_ = true;
        fileEnded_ = true;
        if (!got) {
            return got.failure();
        }
        return Success{};
    }
    const char* const fresh = buffer_.data() + filled_;
    // Only the fresh bytes are searched, as the held ones were searched when they came in.
    // fileEnded_ stays false on a mark, which lets readToTheEnd go on behind it.
    const char* const mark = find(fresh, fresh + *got, kEndOfFileMark);
    if (mark != nullptr) {
        dataEnded_ = true;
        filled_ = static_cast<std::size_t>(mark - buffer_.data());
    } else {
        filled_ += *got;
    }
    return Success{};
}

Expected<Success, SystemError> ListingItemReader::readToTheEnd() {
    // The held bytes are dropped and the buffer becomes scratch space, so holdsData is false and
    // no item can be cut from it afterwards.
    dataEnded_ = true;
    position_ = 0;
    filled_ = 0;
    // Past an end-of-file mark too: a mark put in early must not hide what follows it.
    while (!fileEnded_) {
        const Expected<std::size_t, SystemError> got = source_.read(buffer_.data(), buffer_.size());
        if (!got || *got == 0) {
            fileEnded_ = true;
            if (!got) {
                return got.failure();
            }
        }
    }
    return Success{};
}

}  // namespace tavro
