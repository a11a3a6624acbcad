// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/descriptor.hpp"
#include "platform/image/refusal.hpp"

namespace tavro {

// All of `bytes` from an offset of an image file, or the errno.
using ImageReader = std::function<Expected<Success, SystemError>(std::uint64_t offset,
                                                                 std::span<std::uint8_t> bytes)>;

// The backing file that the header of an image of qemu driver `driver` names, read as qemu
// reads it (a qcow2 header's name; a sparse VMDK's parentFileNameHint); nullopt when it names
// none, or for a format that has no backing file.
Expected<std::optional<std::string>, Refusal> backingFileName(std::string_view driver,
                                                              const ImageReader& read,
                                                              std::uint64_t fileSize);

// One backing file, opened read-only, and the qemu driver its content calls for.
struct BackingLayer {
    Descriptor file;
    std::string driver;
};

// The backing files below `image` (opened as `imageStatus`, of driver `driver`), nearest first.
// Each one must lie in the image's folder, be a regular file that belongs to the image's owner
// or to root and not be a link, and no file may come twice; otherwise the refusal names the
// first one that fails. Each is opened once, from the folder, so that what was checked is what
// the server is handed.
Expected<std::vector<BackingLayer>, Refusal> openBackingChain(const std::filesystem::path& image,
                                                              const struct stat& imageStatus,
                                                              std::string_view driver,
                                                              const ImageReader& readImage,
                                                              std::uint64_t imageSize);

}  // namespace tavro
