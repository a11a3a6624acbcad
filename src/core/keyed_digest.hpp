// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tavro {

// A keyed 64-bit digest of a stream of bytes (SipHash-2-4) and how many there were. Whoever
// does not know the key cannot make other bytes with the same digest, even when they read the
// bytes digested: so a file we wrote and read back is known to hold our bytes, however it was
// changed in between.
class KeyedDigest {
  public:
    using Key = std::array<std::uint8_t, 16>;

    // The key of this process, drawn once from the system's entropy.
    KeyedDigest();
    explicit KeyedDigest(const Key& key);

    void add(std::string_view bytes);

    // The digest of everything added so far; more may be added after.
    std::uint64_t value() const;
    std::uint64_t count() const { return count_; }

    bool operator==(const KeyedDigest& other) const {
        return count_ == other.count_ && value() == other.value();
    }

  private:
    void compress(std::uint64_t block);

    std::array<std::uint64_t, 4> state_{};
    // The bytes after the last whole block of eight, and the stream's length.
    std::uint64_t tail_ = 0;
    std::uint64_t count_ = 0;
};

}  // namespace tavro
