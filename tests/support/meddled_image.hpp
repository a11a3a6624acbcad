// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>

#include "platform/image/image_store.hpp"

namespace tavro::testing {

// An image whose every read and write is first shown to `before`, which may act as another
// program does between the volume's steps: run mtools on the image file, rename a file over it.
class MeddledImage : public ImageStore {
  public:
    enum class Access { Read, Write };
    using Hook = std::function<void(Access access, std::uint64_t offset, std::size_t size)>;

    explicit MeddledImage(std::shared_ptr<ImageStore> inner) : inner_(std::move(inner)) {}

    Hook before;

    std::uint64_t size() const override { return inner_->size(); }
    bool writable() const override { return inner_->writable(); }
    Expected<Success, SystemError> read(std::uint64_t offset,
                                        std::span<std::uint8_t> bytes) override {
        meddle(Access::Read, offset, bytes.size());
        return inner_->read(offset, bytes);
    }
    Expected<Success, SystemError> write(std::uint64_t offset,
                                         std::span<const std::uint8_t> bytes) override {
        meddle(Access::Write, offset, bytes.size());
        return inner_->write(offset, bytes);
    }
    Expected<Success, SystemError> flush() override { return inner_->flush(); }
    Expected<Success, Refusal> stillAtPath() override { return inner_->stillAtPath(); }
    void readAfresh(std::uint64_t offset, std::uint64_t bytes) override {
        inner_->readAfresh(offset, bytes);
    }

  private:
    void meddle(Access access, std::uint64_t offset, std::size_t size) {
        if (before) {
            before(access, offset, size);
        }
    }

    std::shared_ptr<ImageStore> inner_;
};

}  // namespace tavro::testing
