// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/volume.hpp"

// The listing's item rules written the plain way, a byte at a time over text held whole: the
// oracle the block reader is checked against, and a file of bytes that hands them out in
// blocks of chosen sizes.
namespace tavro::testing {

// The items of `text` in order, while any byte of its data is left; `failsAfter` when the last
// try found only blanks (it gives no item). Character 26 ends the data.
struct OracleItems {
    std::vector<std::string> items;
    bool failsAfter = false;
};

inline OracleItems oracleListingItems(std::string_view text) {
    const std::string_view data = text.substr(0, text.find('\x1a'));
    std::size_t at = 0;
    auto peek = [&]() -> int {
        return at < data.size() ? static_cast<unsigned char>(data[at]) : -1;
    };
    OracleItems result;
    while (at < data.size()) {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n') {
            ++at;
        }
        if (peek() == -1) {
            result.failsAfter = true;
            break;
        }
        std::string item;
        if (peek() == '"') {
            for (++at; peek() != -1 && peek() != '"'; ++at) {
                item.push_back(data[at]);
            }
            if (peek() == '"') {
                ++at;
            }
            while (peek() == ' ') {
                ++at;
            }
            if (peek() == ',' || peek() == '\n') {
                ++at;
            } else if (peek() == '\r') {
                ++at;
                if (peek() == '\n') {
                    ++at;
                }
            }
        } else {
            while (peek() != -1) {
                const char byte = data[at++];
                if (byte == ',') {
                    break;
                }
                if (byte == '\r') {
                    if (peek() == '\n') {
                        ++at;
                    }
                    break;
                }
                if (byte != '\n' && byte != '\0') {
                    item.push_back(byte);
                }
            }
            while (!item.empty() && item.back() == ' ') {
                item.pop_back();
            }
        }
        result.items.push_back(std::move(item));
    }
    return result;
}

// Bytes held in memory, read back in blocks of the sizes given in turn (the last size again
// once they run out); from the read that would take a byte past `failAt` (or find the end
// there) on, reads fail with EIO.
class BlockFile : public FileReader {
  public:
    explicit BlockFile(std::string_view bytes, std::vector<std::size_t> blocks = {},
                       std::optional<std::size_t> failAt = std::nullopt)
        : bytes_(bytes), blocks_(std::move(blocks)), failAt_(failAt) {}

    Expected<std::size_t, SystemError> read(char* buffer, std::size_t size) override {
        std::size_t count = std::min(size, bytes_.size() - position_);
        if (!blocks_.empty()) {
            count = std::min(
                count, std::max<std::size_t>(blocks_[std::min(next_, blocks_.size() - 1)], 1));
            ++next_;
        }
        if (failAt_ && position_ + std::max<std::size_t>(count, 1) > *failAt_) {
            return SystemError{EIO};
        }
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return count;
    }
    FileIdentity identity() const override { return {}; }
    std::size_t position() const { return position_; }

  private:
    std::string_view bytes_;
    std::vector<std::size_t> blocks_;
    std::optional<std::size_t> failAt_;
    std::size_t next_ = 0;
    std::size_t position_ = 0;
};

}  // namespace tavro::testing
