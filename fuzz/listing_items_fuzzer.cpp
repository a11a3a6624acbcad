// SPDX-License-Identifier: MIT
// Reads arbitrary bytes as a listing, item by item, the way the listing file is read: from a
// small buffer over blocks of sizes taken from the input, against the item rules read whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/dos/listing_items.hpp"
#include "support/listing_item_oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte sizes the buffer (1 to 16 bytes, so that items outgrow it), the second
    // the blocks read (1 to 16 bytes, or all that the buffer takes).
    const std::size_t bufferSize = 1 + data[0] % 16;
    const std::size_t block = data[1] < 240 ? 1 + data[1] % 16 : size;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    const tavro::testing::OracleItems wanted = tavro::testing::oracleListingItems(text);
    tavro::testing::BlockFile file(text, {block});
    tavro::ListingItemReader reader(file, bufferSize);
    std::vector<std::string> items;
    bool failsAfter = false;
    for (;;) {
        const auto atEnd = reader.atEnd();
        FUZZ_CHECK(atEnd.ok());
        if (*atEnd) {
            break;
        }
        auto item = reader.next();
        FUZZ_CHECK(item.ok());
        if (!*item) {
            // Only blanks were left, and they are all taken.
            failsAfter = true;
            const auto then = reader.atEnd();
            FUZZ_CHECK(then.ok() && *then);
            break;
        }
        // Every item takes at least one byte, so the scan loop always ends.
        FUZZ_CHECK(items.size() < text.size());
        FUZZ_CHECK((*item)->find('\x1a') == std::string::npos);
        items.push_back(std::move(**item));
    }
    FUZZ_CHECK(items == wanted.items);
    FUZZ_CHECK(failsAfter == wanted.failsAfter);
    // Whatever the end-of-file mark hid is read all the same.
    FUZZ_CHECK(reader.readToTheEnd().ok());
    FUZZ_CHECK(file.position() == text.size());
    return 0;
}
