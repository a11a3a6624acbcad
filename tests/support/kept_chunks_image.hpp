// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "platform/image/chunk_cache.hpp"
#include "platform/image/image_store.hpp"

namespace tavro::testing {

// An image read through the chunks that a served disk keeps, over any store: what the volume
// sees of a disk whose reads cost a round trip, without starting a server.
class KeptChunksImage : public ImageStore {
  public:
    // `inner` must not be null, since its size is read here. That size is passed to the cache
    // once, at construction, while size() asks the store on each call.
    explicit KeptChunksImage(std::shared_ptr<ImageStore> inner)
        : inner_(std::move(inner)), cache_(inner_->size(), 4096, 32, 3) {}

    std::uint64_t size() const override { return inner_->size(); }
    bool writable() const override { return inner_->writable(); }
    Expected<Success, SystemError> read(std::uint64_t offset,
                                        std::span<std::uint8_t> bytes) override {
        // The cache calls back with the offset and span it wants filled, which need not be the
        // caller's own; a store error goes back to it as the callback's result.
        return cache_.read(offset, bytes, 64 * 1024,
                           [this](std::uint64_t from, std::span<std::uint8_t> chunks) {
                               return inner_->read(from, chunks);
                           });
    }
    Expected<Success, SystemError> write(std::uint64_t offset,
                                         std::span<const std::uint8_t> bytes) override {
        // The store is written first so that the cache can be told the outcome; it hears of failed
        // writes too.
        const Expected<Success, SystemError> written = inner_->write(offset, bytes);
        cache_.written(offset, bytes, written.ok());
        return written;
    }
    // Nothing waits in the cache to be written, as write() has already handed the bytes to the
    // store.
    Expected<Success, SystemError> flush() override { return inner_->flush(); }
    Expected<Success, Refusal> stillAtPath() override { return inner_->stillAtPath(); }
    void readAfresh(std::uint64_t offset, std::uint64_t bytes) override {
        cache_.refresh(offset, bytes, 512,
                       [this](std::uint64_t from, std::span<std::uint8_t> blocks) {
                           return inner_->read(from, blocks);
                       });
    }

  private:
    // Declared before `cache_`, whose initializer reads the size through it.
    std::shared_ptr<ImageStore> inner_;
    ChunkCache cache_;
};

}  // namespace tavro::testing
