// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/image/refusal.hpp"

namespace tavro {

// Where the disk lies in an image file.
struct ImageLayout {
    // Bytes of the emulated disk from the file's start: the whole file, or all but the 512-byte
    // footer of a fixed VHD.
    std::uint64_t diskBytes = 0;
    bool fixedVhd = false;
    // The qemu driver that serves an image TAVRO does not read itself ("qcow2", "vpc", "vdi",
    // "vmdk", "vhdx"); empty for one read in place. The disk's size is then the server's.
    std::string_view serverFormat;
};

// What an image file is, from its first bytes (`head`, up to 512), its last 512 bytes (`tail`)
// and its size: a raw disk or a fixed VHD, read in place; a dynamic VHD, qcow2, single-file
// VMDK, VDI or VHDX, served by qemu-nbd. The format is told by these bytes alone, never by the
// file's name. A differencing VHD, an encrypted image and the formats that no emulator's disk
// manager writes today are refused with a reason that says what it is and what to do.
Expected<ImageLayout, Refusal> recogniseImage(std::span<const std::uint8_t> head,
                                              std::span<const std::uint8_t> tail,
                                              std::uint64_t fileSize);

}  // namespace tavro
