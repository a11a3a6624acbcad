// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <compare>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"
#include "platform/host/detail/short_names.hpp"

// The compact records a folder's names are kept in while a listing is made and looked up in,
// shared by its steps: reading (folder_listing.cpp), naming (folder_aliases.cpp) and finding
// (folder_lookup.cpp).
namespace tavro::folder_records {

// From this many names on an alias number can reach seven digits and lose its initial (see
// aliasInitial); all aliases are then handed out as one group.
inline constexpr std::size_t kMostGroupedNames = 1000000;

// In sort order: folders are listed first, then files; the rest only hold names.
enum class Kind : std::uint32_t { Folder = 0, File = 1, Unlisted = 2 };

// One visible name in 16 bytes: its DOS name (NUL-padded; a long name's alias is known only
// later) and where its host name is: in the arena, or rebuilt from the DOS name and a mask of
// the letters that were lower case.
struct Record {
    static constexpr std::uint32_t kReferenceBits = 28;
    static constexpr std::uint32_t kReferenceMask = (1U << kReferenceBits) - 1;
    static constexpr std::uint32_t kInArena = 1U << 28;
    static constexpr std::uint32_t kNeedsAlias = 1U << 29;

    std::array<char, 12> dosName{};
    std::uint32_t packed = 0;  // reference, flags, kind in the top two bits

    Kind kind() const { return static_cast<Kind>(packed >> 30); }
    void setKind(Kind kind) {
        packed = (packed & ~(3U << 30)) | static_cast<std::uint32_t>(kind) << 30;
    }
    bool has(std::uint32_t flag) const { return (packed & flag) != 0; }
    void set(std::uint32_t flag) { packed |= flag; }
    std::uint32_t reference() const { return packed & kReferenceMask; }
    void setReference(std::uint32_t reference) {
        packed = (packed & ~kReferenceMask) | (reference & kReferenceMask);
    }
    std::string_view dos() const {
        return {dosName.data(), ::strnlen(dosName.data(), dosName.size())};
    }
    void setDos(std::string_view text) {
        dosName.fill('\0');
        std::memcpy(dosName.data(), text.data(), std::min(text.size(), dosName.size()));
    }
};
static_assert(sizeof(Record) == 16);

// Host names laid end to end in blocks, each after a length byte; blocks never move, so no
// name is ever copied twice and growth never needs the old and the new block at once.
class NameArena {
  public:
    // Where the name is kept; ENOMEM when the arena is full, or for a name longer than its
    // length byte holds.
    Expected<std::uint32_t, SystemError> add(std::string_view name) {
        if (name.size() > kLongestHostName) {
            return SystemError{ENOMEM};
        }
        const std::size_t needed = name.size() + 1;
        if (blocks_.empty() || used_ + needed > kBlockSize) {
            if ((blocks_.size() + 1) * kBlockSize > Record::kReferenceMask) {
                return SystemError{ENOMEM};
            }
            blocks_.push_back(std::make_unique<char[]>(kBlockSize));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        at[0] = static_cast<char>(name.size());
        std::memcpy(at + 1, name.data(), name.size());
        const std::size_t offset = (blocks_.size() - 1) * kBlockSize + used_;
        used_ += needed;
        return static_cast<std::uint32_t>(offset);
    }

    std::string_view at(std::uint32_t offset) const {
        const char* start = blocks_[offset / kBlockSize].get() + offset % kBlockSize;
        return {start + 1, static_cast<unsigned char>(start[0])};
    }

  private:
    static constexpr std::size_t kBlockSize = 64 * 1024;  // more than any name
    static_assert(kLongestHostName <= 255, "a name's length is one byte");
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
};
// The listing's order as two numbers: the kind, then the DOS name in byte order (the NUL
// padding puts a shorter name first). Comparing these costs a fraction of comparing texts,
// which tells in the sort of a whole folder.
struct OrderKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    auto operator<=>(const OrderKey&) const = default;
};

inline OrderKey orderKey(Kind kind, const std::array<char, 12>& dosName) {
    std::uint32_t first = 0;
    std::uint64_t rest = 0;
    std::memcpy(&first, dosName.data(), sizeof first);
    std::memcpy(&rest, dosName.data() + sizeof first, sizeof rest);
    // Big-endian, so that the numbers order as the bytes do.
    return {static_cast<std::uint64_t>(kind) << 32 | __builtin_bswap32(first),
            __builtin_bswap64(rest)};
}

inline OrderKey orderKey(const Record& record) {
    return orderKey(record.kind(), record.dosName);
}

inline std::uint32_t lowerCaseMask(std::string_view shortName) {
    std::uint32_t mask = 0;
    for (std::size_t index = 0; index < shortName.size(); ++index) {
        if (shortName[index] >= 'a' && shortName[index] <= 'z') {
            mask |= 1U << index;
        }
    }
    return mask;
}

// The records whose names are the folder's, with the arena their long host names are in.
struct RecordTable {
    std::vector<Record> records;
    NameArena arena;
    // Once the names are given: the plain names kept, which stand first until the last sort,
    // and where each kind begins in the listing's order.
    std::size_t plainCount = 0;
    std::array<std::size_t, 3> kindStart{};

    std::string hostName(const Record& record) const {
        if (record.has(Record::kInArena)) {
            return std::string(arena.at(record.reference()));
        }
        std::string host(record.dos());
        for (std::size_t index = 0; index < host.size(); ++index) {
            if ((record.reference() >> index & 1U) != 0) {
                host[index] = static_cast<char>(host[index] - 'A' + 'a');
            }
        }
        return host;
    }
};

inline std::size_t capacityFor(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected) {
        capacity *= 2;
    }
    return capacity;
}

inline constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFU;

}  // namespace tavro::folder_records
