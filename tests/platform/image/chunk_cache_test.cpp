// SPDX-License-Identifier: MIT
#include "platform/image/chunk_cache.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavro {
namespace {

constexpr std::size_t kChunk = 1024;
// Ten chunks and a short one at the end.
constexpr std::uint64_t kDiskBytes = 10 * kChunk + 512;

// A disk that counts the requests it is sent, as a disk server would see them.
struct CountingDisk {
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<std::uint64_t, std::size_t>> fetches;
    bool failing = false;

    CountingDisk() : bytes(kDiskBytes) {
        for (std::size_t index = 0; index < bytes.size(); ++index) {
            bytes[index] = static_cast<std::uint8_t>(index * 7 + index / 251);
        }
    }
    ChunkCache::Transfer fetch() {
        return [this](std::uint64_t offset, std::span<std::uint8_t> into) {
            fetches.emplace_back(offset, into.size());
            if (failing) {
                return Expected<Success, SystemError>(SystemError{EIO});
            }
            std::copy_n(bytes.begin() + static_cast<long>(offset), into.size(), into.begin());
            return Expected<Success, SystemError>(Success{});
        };
    }
    std::vector<std::uint8_t> expected(std::uint64_t offset, std::size_t length) const {
        return {bytes.begin() + static_cast<long>(offset),
                bytes.begin() + static_cast<long>(offset + length)};
    }
};

std::vector<std::uint8_t> readThrough(ChunkCache& cache, CountingDisk& disk, std::uint64_t offset,
                                      std::size_t length, std::size_t largestFetch = 4 * kChunk) {
    std::vector<std::uint8_t> got(length, 0xEE);
    EXPECT_TRUE(cache.read(offset, got, largestFetch, disk.fetch()).ok());
    return got;
}

// Each read gives the disk's bytes, and the disk is asked for whole chunks only: neighbouring
// missing chunks in one request up to the largest, the last short chunk as far as the disk goes.
TEST(ChunkCache, ReadsGiveTheDisksBytesFetchedAsWholeChunks) {
    const struct {
        const char* name;
        std::uint64_t offset;
        std::size_t length;
        std::vector<std::pair<std::uint64_t, std::size_t>> fetches;
    } cases[] = {
        {"a sector inside a chunk", 1536, 512, {{1024, kChunk}}},
        {"across two chunks", 1000, 100, {{0, 2 * kChunk}}},
        {"the disk's short end", kDiskBytes - 700, 700, {{9 * kChunk, kChunk + 512}}},
        {"more than one request", 0, 6 * kChunk, {{0, 4 * kChunk}, {4 * kChunk, 2 * kChunk}}},
        {"nothing", 4096, 0, {}},
    };
    for (const auto& read : cases) {
        SCOPED_TRACE(read.name);
        CountingDisk disk;
        ChunkCache cache(kDiskBytes, kChunk, 8);
        EXPECT_EQ(readThrough(cache, disk, read.offset, read.length),
                  disk.expected(read.offset, read.length));
        EXPECT_EQ(disk.fetches, read.fetches);
    }
}

// A kept chunk answers again without a request, and a request fetches only the chunks missing
// between kept ones.
TEST(ChunkCache, KeptChunksAreNotFetchedAgain) {
    CountingDisk disk;
    ChunkCache cache(kDiskBytes, kChunk, 8);
    readThrough(cache, disk, 2 * kChunk + 10, 20);
    for (std::uint64_t sector = 0; sector < 2; ++sector) {
        EXPECT_EQ(readThrough(cache, disk, 2 * kChunk + sector * 512, 512),
                  disk.expected(2 * kChunk + sector * 512, 512));
    }
    EXPECT_EQ(disk.fetches.size(), 1U);
    EXPECT_EQ(readThrough(cache, disk, kChunk, 3 * kChunk), disk.expected(kChunk, 3 * kChunk));
    const std::vector<std::pair<std::uint64_t, std::size_t>> fetched{
        {2 * kChunk, kChunk}, {kChunk, kChunk}, {3 * kChunk, kChunk}};
    EXPECT_EQ(disk.fetches, fetched);
}

// What was written reaches later reads at once; after a write that failed, what the disk holds
// there is read again; a failed fetch keeps nothing.
TEST(ChunkCache, WritesChangeWhatIsKept) {
    CountingDisk disk;
    ChunkCache cache(kDiskBytes, kChunk, 8);
    readThrough(cache, disk, 0, 3 * kChunk);
    const std::vector<std::uint8_t> news(700, 0x5A);
    std::copy(news.begin(), news.end(), disk.bytes.begin() + 1500);
    cache.written(1500, news, true);
    EXPECT_EQ(readThrough(cache, disk, 0, 3 * kChunk), disk.expected(0, 3 * kChunk));
    EXPECT_EQ(disk.fetches.size(), 1U);

    disk.bytes[2 * kChunk + 5] ^= 0xFF;
    cache.written(2 * kChunk + 5, std::span(disk.bytes).subspan(2 * kChunk + 5, 1), false);
    EXPECT_EQ(readThrough(cache, disk, 2 * kChunk, 16), disk.expected(2 * kChunk, 16));
    EXPECT_EQ(disk.fetches.back(), std::make_pair(std::uint64_t{2 * kChunk}, kChunk));

    disk.failing = true;
    std::vector<std::uint8_t> got(16);
    EXPECT_FALSE(cache.read(5 * kChunk, got, kChunk, disk.fetch()).ok());
    disk.failing = false;
    EXPECT_EQ(readThrough(cache, disk, 5 * kChunk, 16), disk.expected(5 * kChunk, 16));
    EXPECT_EQ(disk.fetches.back(), std::make_pair(std::uint64_t{5 * kChunk}, kChunk));
}

// A missing chunk is fetched with its missing neighbours on either side, as far as the reach,
// a kept chunk or the disk's ends allow, in one request; what was asked for is what is given.
TEST(ChunkCache, MissingNeighboursComeInTheSameRequest) {
    CountingDisk disk;
    ChunkCache cache(kDiskBytes, kChunk, 16, 2);
    const struct {
        std::uint64_t offset;
        std::size_t length;
        std::pair<std::uint64_t, std::size_t> fetch;
    } reads[] = {
        {5 * kChunk + 100, 50, {3 * kChunk, 5 * kChunk}},
        {kChunk, 10, {0, 3 * kChunk}},
        {kDiskBytes - 10, 10, {8 * kChunk, 2 * kChunk + 512}},
    };
    for (const auto& read : reads) {
        EXPECT_EQ(readThrough(cache, disk, read.offset, read.length, 8 * kChunk),
                  disk.expected(read.offset, read.length));
        EXPECT_EQ(disk.fetches.back(), read.fetch);
    }
    EXPECT_EQ(readThrough(cache, disk, 0, kDiskBytes), disk.expected(0, kDiskBytes));
    EXPECT_EQ(disk.fetches.size(), 3U);
}

// No more chunks are kept than the limit; the one used longest ago goes first.
TEST(ChunkCache, TheChunkUsedLongestAgoGoesFirst) {
    CountingDisk disk;
    ChunkCache cache(kDiskBytes, kChunk, 3);
    for (const std::uint64_t chunk : {0, 1, 2, 0, 3}) {
        readThrough(cache, disk, chunk * kChunk, 1);
    }
    disk.fetches.clear();
    for (const std::uint64_t chunk : {0, 2, 3}) {
        readThrough(cache, disk, chunk * kChunk, 1);
    }
    EXPECT_TRUE(disk.fetches.empty());
    EXPECT_EQ(readThrough(cache, disk, kChunk, 1), disk.expected(kChunk, 1));
    EXPECT_EQ(disk.fetches.size(), 1U);
}

}  // namespace
}  // namespace tavro
