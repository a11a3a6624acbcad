// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/image/image_store.hpp"

namespace tavro::testing {

// An image behind a write-back cache, as a disk is: a write reaches the cache, which reads see,
// and only a flush puts what the cache holds on the disk. A power cut after `cutAfter` sector
// writes takes no further write or flush, though the program goes on as if they had worked;
// what the disk then holds is `afterCut`. A sector write or a flush can also be made to fail.
class CachedImage : public ImageStore {
  public:
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

    explicit CachedImage(std::vector<std::uint8_t> bytes, std::uint64_t cutAfter = kNever)
        : disk_(bytes), cache_(std::move(bytes)), cutAfter_(cutAfter) {}

    // The `number`th sector write (from 1) fails with EIO, and nothing of it reaches the cache.
    void failSectorWrite(std::uint64_t number) { failingWrite_ = number; }
    // The `number`th flush (from 1) fails with EIO, and the cache stays unflushed.
    void failFlush(std::uint64_t number) { failingFlush_ = number; }

    std::uint64_t size() const override { return cache_.size(); }
    bool writable() const override { return true; }
    Expected<Success, SystemError> read(std::uint64_t offset,
                                        std::span<std::uint8_t> bytes) override {
        return cache_.read(offset, bytes);
    }
    Expected<Success, SystemError> write(std::uint64_t offset,
                                         std::span<const std::uint8_t> bytes) override {
        // Every write of a FAT volume is of whole sectors; count them one by one.
        EXPECT_EQ(offset % 512, 0U);
        EXPECT_EQ(bytes.size() % 512, 0U);
        for (std::size_t at = 0; at < bytes.size(); at += 512) {
            ++sectorWrites_;
            if (sectorWrites_ == failingWrite_) {
                return SystemError{EIO};
            }
            if (sectorWrites_ > cutAfter_) {
                continue;
            }
            const std::span<const std::uint8_t> sector = bytes.subspan(at, 512);
            if (Expected<Success, SystemError> written = cache_.write(offset + at, sector);
                !written) {
                return written;
            }
            unflushed_.push_back(
                {offset + at, std::vector<std::uint8_t>(sector.begin(), sector.end())});
        }
        return Success{};
    }
    Expected<Success, SystemError> flush() override {
        ++flushes_;
        if (flushes_ == failingFlush_) {
            return SystemError{EIO};
        }
        // The cut comes right after the last write that reached the cache, before any flush.
        if (sectorWrites_ >= cutAfter_) {
            return Success{};
        }
        for (const auto& [offset, sector] : unflushed_) {
            std::copy(sector.begin(), sector.end(), disk_.begin() + static_cast<long>(offset));
        }
        unflushed_.clear();
        return Success{};
    }

    std::uint64_t sectorWrites() const { return sectorWrites_; }
    std::uint64_t flushes() const { return flushes_; }
    // What the program sees: every write it made before the cut.
    const std::vector<std::uint8_t>& cached() const { return cache_.bytes(); }
    // Sector writes made before the cut that no flush has put on the disk yet.
    std::size_t unflushedCount() const { return unflushed_.size(); }
    // The disk after the cut: what was flushed, and of the writes since, those from the
    // `firstKept`th on (0: all of them, in order; unflushedCount(): none). The writes a cache
    // lost first are the earlier ones, the worst case for writes it may reorder.
    std::vector<std::uint8_t> afterCut(std::size_t firstKept) const {
        std::vector<std::uint8_t> bytes = disk_;
        for (std::size_t index = firstKept; index < unflushed_.size(); ++index) {
            const auto& [offset, sector] = unflushed_[index];
            std::copy(sector.begin(), sector.end(), bytes.begin() + static_cast<long>(offset));
        }
        return bytes;
    }

  private:
    std::vector<std::uint8_t> disk_;
    MemoryImage cache_;
    std::uint64_t cutAfter_;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> unflushed_;
    std::uint64_t sectorWrites_ = 0;
    std::uint64_t flushes_ = 0;
    std::uint64_t failingWrite_ = kNever;
    std::uint64_t failingFlush_ = kNever;
};

}  // namespace tavro::testing
