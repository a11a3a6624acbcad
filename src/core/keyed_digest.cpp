// SPDX-License-Identifier: MIT
#include "core/keyed_digest.hpp"

#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>

namespace tavro {

namespace {

// Needs eight readable bytes. Going from index 7 down leaves bytes[0] lowest, so 01 02 and six
// zeros give 0x0201 whatever the host's byte order.
std::uint64_t littleEndian(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int index = 7; index >= 0; --index) {
        value = (value << 8) | bytes[index];
    }
    return value;
}

void round(std::array<std::uint64_t, 4>& v) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = std::rotl(v[2], 32);
}

// The static is set once, at the first call, so digests made by the default constructor share a
// key and can be compared within this process.
const KeyedDigest::Key& processKey() {
    static const KeyedDigest::Key key = [] {
        KeyedDigest::Key drawn{};
        if (::getentropy(drawn.data(), drawn.size()) != 0) {
            // No entropy source: the clock and the process still differ from run to run.
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            const auto mixed =
                static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
            std::memcpy(drawn.data(), &mixed, sizeof mixed);
        }
        return drawn;
    }();
    return key;
}

}  // namespace

KeyedDigest::KeyedDigest() : KeyedDigest(processKey()) {}

KeyedDigest::KeyedDigest(const Key& key) {
    const std::uint64_t k0 = littleEndian(key.data());
    const std::uint64_t k1 = littleEndian(key.data() + 8);
    state_ = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
              k1 ^ 0x7465646279746573ULL};
}

void KeyedDigest::compress(std::uint64_t block) {
    state_[3] ^= block;
    round(state_);
    round(state_);
    state_[0] ^= block;
}

// The split into calls does not matter: "abc" then "defgh" compresses the same single block as
// "abcdefgh", because count_ % 8 is also the number of bytes waiting in tail_.
void KeyedDigest::add(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t size = bytes.size();
    // First the block that the last call left unfinished.
    while (size > 0 && count_ % 8 != 0) {
        tail_ |= static_cast<std::uint64_t>(*data++) << (8 * (count_ % 8));
        ++count_;
        --size;
        if (count_ % 8 == 0) {
            compress(tail_);
            tail_ = 0;
        }
    }
    // Either nothing is left here, or tail_ is empty and count_ a multiple of 8, so whole blocks
    // can bypass tail_.
    for (; size >= 8; size -= 8, data += 8, count_ += 8) {
        compress(littleEndian(data));
    }
    // At most seven bytes remain, so tail_ cannot fill up here.
    for (; size > 0; --size, ++count_) {
        tail_ |= static_cast<std::uint64_t>(*data++) << (8 * (count_ % 8));
    }
}

std::uint64_t KeyedDigest::value() const {
    // The closing rounds work on a copy, so add() can carry on afterwards.
    std::array<std::uint64_t, 4> v = state_;
    // tail_ never uses its top byte, which takes the count's low eight bits: after 11 bytes, three
    // sit in bits 0 to 23 and 11 in bits 56 to 63.
    const std::uint64_t last = tail_ | (count_ << 56);
    v[3] ^= last;
    round(v);
    round(v);
    v[0] ^= last;
    v[2] ^= 0xff;
    for (int index = 0; index < 4; ++index) {
        round(v);
    }
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace tavro
