// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "platform/image/refusal.hpp"

namespace tavro {

// Where the disk lies in an image file.
struct ImageLayout {
    // Bytes of the emulated disk from the file's start: the whole file, or all but the 512-byte
    // footer of a fixed VHD.
    std::uint64_t diskBytes = 0;
    bool fixedVhd = false;
};

// What an image file is, from its first bytes (`head`, up to 512), its last 512 bytes (`tail`)
// and its size: a raw disk or a fixed VHD; any other format an emulator keeps its disks in
// (dynamic VHD, qcow2, VMDK, VDI, ...) is refused with a reason that says what it is and how to
// make a raw image of it.
Expected<ImageLayout, Refusal> recogniseImage(std::span<const std::uint8_t> head,
                                              std::span<const std::uint8_t> tail,
                                              std::uint64_t fileSize);

}  // namespace tavro
