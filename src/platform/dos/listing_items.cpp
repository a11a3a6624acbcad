// SPDX-License-Identifier: MIT
#include "platform/dos/listing_items.hpp"

namespace tavro {

namespace {

// Takes one line end at most, so a second CR LF after a quoted item still stands for an empty
// item.
void takeLineEnd(ByteSource& source) {
    if (source.peek() == '\r') {
        source.advance();
        if (source.peek() == '\n') {
            source.advance();
        }
    } else if (source.peek() == '\n') {
        source.advance();
    }
}

}  // namespace

int TextByteSource::peek() {
    if (position_ >= text_.size()) {
        return kEnd;
    }
    const int byte = static_cast<unsigned char>(text_[position_]);
    return byte == kEndOfFileMark ? kEnd : byte;
}

bool atListingEnd(ByteSource& source) {
    return source.peek() == ByteSource::kEnd;
}

std::optional<std::string> readListingItem(ByteSource& source) {
    // CR is not skipped: an empty line gives an empty item, not nullopt.
    while (source.peek() == ' ' || source.peek() == '\t' || source.peek() == '\n') {
        source.advance();
    }
    if (source.peek() == ByteSource::kEnd) {
        return std::nullopt;
    }

    std::string item;
    if (source.peek() == '"') {
        source.advance();
        // Commas and line ends inside the quotes belong to the item; without a closing quote it
        // runs to the end of the data.
        for (int byte = source.peek(); byte != ByteSource::kEnd && byte != '"';
             byte = source.peek()) {
            item.push_back(static_cast<char>(byte));
            source.advance();
        }
        if (source.peek() == '"') {
            source.advance();
        }
        while (source.peek() == ' ') {
            source.advance();
        }
        if (source.peek() == ',') {
            source.advance();
        } else {
            // Other text after the quote stays for the next call: "A"B gives A, then B.
            takeLineEnd(source);
        }
        return item;
    }

    for (int byte = source.peek(); byte != ByteSource::kEnd; byte = source.peek()) {
        // Taking the byte before testing it consumes the comma or CR too, so A,,B gives A, an
        // empty item and B.
        source.advance();
        if (byte == ',') {
            break;
        }
        if (byte == '\r') {
            if (source.peek() == '\n') {
                source.advance();
            }
            break;
        }
        if (byte != '\n' && byte != '\0') {
            item.push_back(static_cast<char>(byte));
        }
    }
    // Quoted items have returned by now and keep their trailing blanks.
    while (!item.empty() && item.back() == ' ') {
        item.pop_back();
    }
    return item;
}

}  // namespace tavro
