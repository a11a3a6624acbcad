// SPDX-License-Identifier: MIT
#include "platform/image/chunk_cache.hpp"

#include <algorithm>
#include <cassert>

namespace tavro {

// Keeps parts of a disk in memory as chunks of chunkBytes_ bytes, found by their index, so that
// repeated reads need no fetch. A read copies from kept chunks and fetches the missing ones in
// runs, storing them through keep, which makes room by dropping the least recently used. The
// counter uses_ stamps each use and so orders the chunks by age. After the disk changes, written,
// forget or refresh must be told, or later reads return old bytes. The last chunk is shorter when
// the disk size is no multiple of chunkBytes_.
std::size_t ChunkCache::lengthOf(std::uint64_t index) const {
    const std::uint64_t start = index * chunkBytes_;
    return static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_, diskBytes_ - start));
}

// Room is made before the insert, so the limit holds throughout; it must be at least 1, for there
// to be a chunk to drop. The search for the oldest goes through all kept chunks.
void ChunkCache::keep(std::uint64_t index, std::vector<std::uint8_t> bytes) {
    if (chunks_.size() >= chunkLimit_) {
        const auto oldest =
            std::min_element(chunks_.begin(), chunks_.end(), [](const auto& one, const auto& two) {
                return one.second.lastUse < two.second.lastUse;
            });
        chunks_.erase(oldest);
    }
    chunks_[index] = Chunk{std::move(bytes), ++uses_};
}

// Walks the range chunk by chunk, serving each from memory or from a run fetched around it. When a
// fetch fails, its error is returned at once: `bytes` may be partly filled by then, and chunks
// from earlier runs stay kept.
Expected<Success, SystemError> ChunkCache::read(std::uint64_t offset, std::span<std::uint8_t> bytes,
                                                std::size_t largestFetch, const Transfer& fetch) {
    // Compared by subtraction, since offset + size could wrap.
    assert(offset <= diskBytes_ && bytes.size() <= diskBytes_ - offset);
    if (bytes.empty()) {
        return Success{};
    }
    const std::uint64_t end = offset + bytes.size();
    const std::uint64_t last = (end - 1) / chunkBytes_;
    // The part of chunk `index`, whose bytes are `chunk`, that the read asked for.
    const auto copyOut = [&](std::uint64_t index, std::span<const std::uint8_t> chunk) {
        const std::uint64_t start = index * chunkBytes_;
        const std::uint64_t from = std::max(start, offset);
        const std::uint64_t to = std::min<std::uint64_t>(start + chunk.size(), end);
        std::copy(chunk.begin() + static_cast<long>(from - start),
                  chunk.begin() + static_cast<long>(to - start),
                  bytes.begin() + static_cast<long>(from - offset));
    };
    // At least one chunk is fetched at a time, even when largestFetch is smaller than a chunk.
    const std::size_t chunksPerFetch = std::max<std::size_t>(1, largestFetch / chunkBytes_);
    for (std::uint64_t index = offset / chunkBytes_; index <= last;) {
        if (const auto kept = chunks_.find(index); kept != chunks_.end()) {
            kept->second.lastUse = ++uses_;
            copyOut(index, kept->second.bytes);
            ++index;
            continue;
        }
        // The chunks missing from here to the last one asked for, and up to `readAround_` more
        // on either side: a folder walk goes through neighbouring clusters in either order.
        std::uint64_t runFirst = index;
        // Stepping back stops at a kept chunk and leaves room in the fetch for `index` itself.
        // With readAround_ 4, 8 chunks per fetch and only chunk 10 wanted, amid chunks not kept,
        // the run starts at 6 and ends after 13: four before, three after.
        while (runFirst > 0 && index - runFirst < readAround_ &&
               index - runFirst + 1 < chunksPerFetch && !chunks_.contains(runFirst - 1)) {
            --runFirst;
        }
        const std::uint64_t runLast = std::min(last + readAround_, (diskBytes_ - 1) / chunkBytes_);
        std::uint64_t runEnd = index + 1;
        while (runEnd <= runLast && runEnd - runFirst < chunksPerFetch &&
               !chunks_.contains(runEnd)) {
            ++runEnd;
        }
        const std::uint64_t runStart = runFirst * chunkBytes_;
        // Cut at the end of the disk, where the last chunk may be short.
        const std::uint64_t runBytes = std::min(runEnd * chunkBytes_, diskBytes_) - runStart;
        std::vector<std::uint8_t> run(static_cast<std::size_t>(runBytes));
        if (const Expected<Success, SystemError> fetched = fetch(runStart, run); !fetched) {
            return fetched;
        }
        for (std::uint64_t fetched = runFirst; fetched < runEnd; ++fetched) {
            const auto from = run.begin() + static_cast<long>(fetched * chunkBytes_ - runStart);
            std::vector<std::uint8_t> chunk(from, from + static_cast<long>(lengthOf(fetched)));
            // Copied out before keep, because a run longer than chunkLimit_ pushes out its own
            // first chunks. The chunks read around the request are only kept.
            if (fetched >= index && fetched <= last) {
                copyOut(fetched, chunk);
            }
            keep(fetched, std::move(chunk));
        }
        index = runEnd;
    }
    return Success{};
}

// Brings kept chunks in line with a write; chunks not kept are not added. When the write did not
// reach the disk, what lies there is uncertain, so the chunks it touches are dropped and read anew
// when next wanted.
void ChunkCache::written(std::uint64_t offset, std::span<const std::uint8_t> bytes, bool reached) {
    if (bytes.empty()) {
        return;
    }
    const std::uint64_t end = offset + bytes.size();
    const std::uint64_t last = (end - 1) / chunkBytes_;
    for (std::uint64_t index = offset / chunkBytes_; index <= last; ++index) {
        const auto kept = chunks_.find(index);
        if (kept == chunks_.end()) {
            continue;
        }
        if (!reached) {
            chunks_.erase(kept);
            continue;
        }
        const std::uint64_t start = index * chunkBytes_;
        const std::uint64_t from = std::max(start, offset);
        const std::uint64_t to = std::min<std::uint64_t>(start + kept->second.bytes.size(), end);
        std::copy(bytes.begin() + static_cast<long>(from - offset),
                  bytes.begin() + static_cast<long>(to - offset),
                  kept->second.bytes.begin() + static_cast<long>(from - start));
    }
}

// Drops whole chunks, even those the range only partly covers.
void ChunkCache::forget(std::uint64_t offset, std::uint64_t bytes) {
    if (bytes == 0) {
        return;
    }
    const std::uint64_t first = offset / chunkBytes_;
    const std::uint64_t last = (offset + bytes - 1) / chunkBytes_;
    chunks_.erase(chunks_.lower_bound(first), chunks_.upper_bound(last));
}

// Reads a changed range again from the disk, but only when a kept chunk overlaps it; otherwise
// nothing is fetched.
void ChunkCache::refresh(std::uint64_t offset, std::uint64_t bytes, std::uint64_t blockBytes,
                         const Transfer& fetch) {
    if (bytes == 0) {
        return;
    }
    const auto kept = chunks_.lower_bound(offset / chunkBytes_);
    if (kept == chunks_.end() || kept->first > (offset + bytes - 1) / chunkBytes_) {
        return;
    }
    // Widened to whole blocks: with blocks of 4096, 100 bytes at 5000 become 4096 to 8192.
    const std::uint64_t first = offset / blockBytes * blockBytes;
    const std::uint64_t end =
        std::min(diskBytes_, (offset + bytes + blockBytes - 1) / blockBytes * blockBytes);
    // Beyond one chunk's worth of bytes, the chunks are dropped and left for a later read to
    // fetch.
    if (end - first > chunkBytes_) {
        forget(first, end - first);
        return;
    }
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(end - first));
    // The fetch fills `blocks` before written copies from it; if it fails, written drops the
    // chunks instead.
    written(first, blocks, fetch(first, blocks).ok());
}

}  // namespace tavro
