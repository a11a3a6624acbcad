// SPDX-License-Identifier: MIT
#include "core/keyed_digest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavro {
namespace {

// The published SipHash-2-4 vectors: key 00 01 ... 0f, message 00 01 ... of each length.
TEST(KeyedDigest, GivesThePublishedValuesHoweverTheBytesArriveInPieces) {
    // Lengths 7, 8 and 9 lie around the eight-byte word that SipHash works on, and 15 ends one
    // byte short of the second word.
    const struct {
        std::size_t length;
        std::uint64_t value;
    } cases[] = {{0, 0x726fdb47dd0e0e31}, {1, 0x74f839c593dc67fd}, {7, 0xab0200f58b01d137},
                 {8, 0x93f5f5799a932462}, {9, 0x9e0082df0ba9e4b0}, {15, 0xa129ca6149be45e5}};
    KeyedDigest::Key key{};
    for (std::size_t index = 0; index < key.size(); ++index) {
        key[index] = static_cast<std::uint8_t>(index);
    }
    for (const auto& c : cases) {
        std::string message;
        for (std::size_t index = 0; index < c.length; ++index) {
            message += static_cast<char>(index);
        }
        // Both ends are included, so an empty piece is added before or after the whole message.
        // Length 9 gives ten splits, and each needs a new digest because add() accumulates.
        for (std::size_t split = 0; split <= c.length; ++split) {
            KeyedDigest digest(key);
            digest.add(message.substr(0, split));
            digest.add(message.substr(split));
            EXPECT_EQ(digest.value(), c.value) << c.length << " split at " << split;
            EXPECT_EQ(digest.count(), c.length);
        }
    }
}

// Two digests of this process agree on the same bytes and on nothing else, length included.
TEST(KeyedDigest, DigestsOfOneProcessTellBytesApart) {
    // Neither digest is given a key, so the comparison holds only if default construction uses the
    // same key throughout the process.
    KeyedDigest first;
    KeyedDigest second;
    first.add("Directory of C:\\PICS\r\n");
    second.add("Directory of C:\\PICS\r\n");
    EXPECT_TRUE(first == second);
    // The length is given explicitly because a literal "\0" would convert to an empty string and
    // add no byte.
    second.add(std::string(1, '\0'));
    EXPECT_FALSE(first == second);
    KeyedDigest forged;
    forged.add("Directory of C:\\PRIVATE\r\n");
    EXPECT_FALSE(first == forged);
}

}  // namespace
}  // namespace tavro
