// SPDX-License-Identifier: MIT
#include "platform/image/image_format.hpp"

#include <algorithm>
#include <string_view>

#include "platform/image/image_reasons.hpp"

namespace tavro {

namespace {

constexpr std::size_t kVhdFooterSize = 512;

// A buffer too short to hold the magic at `at` is a mismatch, not an error, so callers may pass a
// short or empty span.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<long>(at),
                      [](char expected, std::uint8_t actual) {
                          // Where char is signed, '\xfb' is negative and would never equal the
                          // byte 0xFB without this cast.
                          return static_cast<std::uint8_t>(expected) == actual;
                      });
}

// The caller makes sure that four bytes exist from `at` on. Each byte is widened before it is
// shifted, since a shift by 24 could overflow a signed int.
std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at + 3]} << 24 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 1]} << 8 | bytes[at];
}

// The formats an emulator keeps disks in, by the magic at the file's start.
std::string_view formatByMagic(std::span<const std::uint8_t> head) {
    if (startsWith(head, "QFI\xfb")) {
        // The version follows the magic. Only version 1 is called qcow; any other, or a head too
        // short to hold the version, is called qcow2.
        return head.size() >= 8 && bigEndian32(head, 4) == 1 ? "qcow" : "qcow2";
    }
    // The length is given because a plain literal would end at its zero byte and match "QED"
    // alone.
    if (startsWith(head, std::string_view("QED\0", 4))) {
        return "QED";
    }
    if (startsWith(head, "KDMV") || startsWith(head, "COWD") ||
        startsWith(head, "# Disk DescriptorFile")) {
        return "VMDK";
    }
    // This magic lies at 0x40, not at the start, so the head must reach 0x44 before its four bytes
    // are read.
    if (head.size() >= 0x44 && littleEndian32(head, 0x40) == 0xBEDA107F) {
        return "VirtualBox VDI";
    }
    if (startsWith(head, "vhdxfile")) {
        return "VHDX";
    }
    if (startsWith(head, "WithoutFreeSpace") || startsWith(head, "WithouFreSpacExt")) {
        return "Parallels";
    }
    if (startsWith(head, "Bochs Virtual HD Image")) {
        return "Bochs";
    }
    return {};
}

// The footer's checksum: the ones' complement of the sum of its bytes, the checksum's own four
// bytes left out.
bool vhdChecksumHolds(std::span<const std::uint8_t> footer) {
    // At most 508 bytes of 255 add up to 129,540, so the sum cannot wrap. A sum of 0x1000 needs a
    // stored checksum of 0xFFFFEFFF.
    std::uint32_t sum = 0;
    for (std::size_t index = 0; index < kVhdFooterSize; ++index) {
        if (index < 64 || index >= 68) {
            sum += footer[index];
        }
    }
    return ~sum == bigEndian32(footer, 64);
}

}  // namespace

Expected<ImageLayout, Refusal> recogniseImage(std::span<const std::uint8_t> head,
                                              std::span<const std::uint8_t> tail,
                                              std::uint64_t fileSize) {
    // Past this point the tail is a full footer's length, so its fields can be read without
    // further checks.
    if (fileSize < 512 || tail.size() < kVhdFooterSize) {
        return Refusal{std::string(image_reasons::kTooSmall)};
    }
    if (const std::string_view format = formatByMagic(head); !format.empty()) {
        return Refusal{image_reasons::notRaw(std::string(format) + " image")};
    }
    // A dynamic or differencing VHD starts with a copy of its footer.
    const bool footerAtEnd = startsWith(tail, "conectix");
    if (startsWith(head, "conectix") || footerAtEnd) {
        // The footer at the end is preferred; the copy at the start serves only when the end has
        // none, and then its length must be checked too.
        const std::span<const std::uint8_t> footer = footerAtEnd ? tail : head;
        if (footer.size() < kVhdFooterSize || !vhdChecksumHolds(footer)) {
            return Refusal{std::string(image_reasons::kVhdChecksum)};
        }
        switch (bigEndian32(footer, 60)) {
            // Type 2 is a fixed disk, whose data starts at byte 0 with the footer behind it. With
            // the footer only at the start that layout does not hold, and the image is refused
            // below.
            case 2:
                if (footerAtEnd) {
                    // A file of 1,475,072 bytes gives a disk of 1,474,560, so the footer is never
                    // taken for disk sectors.
                    return ImageLayout{fileSize - kVhdFooterSize, true};
                }
                break;
            case 3:
                return Refusal{image_reasons::notRaw("dynamic VHD image")};
            case 4:
                return Refusal{image_reasons::notRaw("differencing VHD image")};
            default:
                break;
        }
        return Refusal{image_reasons::notRaw("VHD image of an unknown type")};
    }
    // An Apple disk image keeps its trailer where a VHD keeps its footer.
    if (startsWith(tail, "koly")) {
        return Refusal{image_reasons::notRaw("DMG image")};
    }
    // Whatever matched no format counts as raw; whether it holds a FAT volume is decided later, by
    // locateVolume.
    return ImageLayout{fileSize, false};
}

}  // namespace tavro
