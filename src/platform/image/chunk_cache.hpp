// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "core/expected.hpp"

namespace tavro {

// Whole chunks of a disk, read ahead and kept, for a disk that costs a round trip to another
// process on every request: a FAT volume reads its folders one cluster at a time, and the
// clusters of a tree lie close together, so one chunk answers many reads. Writes pass through
// to the disk first and then change the chunks kept, so that a read always gives what the disk
// holds as far as this program wrote it. A served disk is locked against QEMU's programs, so
// reads come from the chunks for the whole run; a writer, which must not write over what
// another program wrote, reads what it changes afresh (refresh) and lets every chunk go once
// it finds the FAT changed on the disk.
class ChunkCache {
  public:
    using Transfer = std::function<Expected<Success, SystemError>(std::uint64_t offset,
                                                                  std::span<std::uint8_t> bytes)>;

    // A disk of `diskBytes` bytes, read `chunkBytes` at a time and `chunkLimit` chunks kept,
    // with up to `readAround` missing chunks on either side of a read fetched with it.
    // `chunkBytes` is a whole number of the disk's blocks, and `diskBytes` of blocks too, so that
    // every chunk read from `fetch` starts and ends on a block.
    ChunkCache(std::uint64_t diskBytes, std::size_t chunkBytes, std::size_t chunkLimit,
               std::size_t readAround = 0)
        : diskBytes_(diskBytes),
          chunkBytes_(chunkBytes),
          chunkLimit_(chunkLimit),
          readAround_(readAround) {}

    // `bytes` from `offset`, which lie on the disk, with the chunks not kept read by `fetch`:
    // a run of neighbouring chunks in one call, up to `largestFetch` bytes.
    Expected<Success, SystemError> read(std::uint64_t offset, std::span<std::uint8_t> bytes,
                                        std::size_t largestFetch, const Transfer& fetch);
    // `bytes` were written at `offset`; with `reached` false the write failed part-way and what
    // the disk holds there is not known, so those chunks are read again.
    void written(std::uint64_t offset, std::span<const std::uint8_t> bytes, bool reached);
    // The chunks that hold any of `bytes` bytes from `offset` let go: the next reads of them
    // fetch what the disk holds now.
    void forget(std::uint64_t offset, std::uint64_t bytes);
    // `bytes` bytes from `offset` as the disk holds them now, in the chunks kept: a few sectors
    // (a FAT's, a folder's) are read again by `fetch` in one request of whole `blockBytes`
    // blocks and put into the chunks that hold them, which costs no more than reading them; a
    // longer stretch is let go and fetched again when it is read. Nothing is read where no
    // chunk is kept.
    void refresh(std::uint64_t offset, std::uint64_t bytes, std::uint64_t blockBytes,
                 const Transfer& fetch);

  private:
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        std::uint64_t lastUse = 0;
    };
    std::size_t lengthOf(std::uint64_t index) const;
    void keep(std::uint64_t index, std::vector<std::uint8_t> bytes);

    std::uint64_t diskBytes_;
    std::size_t chunkBytes_;
    std::size_t chunkLimit_;
    std::size_t readAround_;
    std::uint64_t uses_ = 0;
    std::map<std::uint64_t, Chunk> chunks_;
};

}  // namespace tavro
