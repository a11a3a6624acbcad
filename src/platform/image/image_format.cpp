// SPDX-License-Identifier: MIT
#include "platform/image/image_format.hpp"

#include <algorithm>
#include <optional>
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

std::uint64_t bigEndian64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint64_t{bigEndian32(bytes, at)} << 32 | bigEndian32(bytes, at + 4);
}

std::uint64_t littleEndian64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint64_t{littleEndian32(bytes, at + 4)} << 32 | littleEndian32(bytes, at);
}

// The formats that are refused, by the magic at the file's start: those no emulator's disk
// manager writes today, and a disk encrypted as a whole.
std::optional<std::string_view> refusedByMagic(std::span<const std::uint8_t> head) {
    if (startsWith(head, "QFI\xfb") && head.size() >= 8 && bigEndian32(head, 4) == 1) {
        return "qcow";
    }
    if (startsWith(head, std::string_view("QED\0", 4))) {
        return "QED";
    }
    if (startsWith(head, "COWD")) {
        return "VMDK version 3";
    }
    if (startsWith(head, "WithoutFreeSpace") || startsWith(head, "WithouFreSpacExt")) {
        return "Parallels";
    }
    if (startsWith(head, "Bochs Virtual HD Image")) {
        return "Bochs";
    }
    return std::nullopt;
}

// The formats qemu-nbd serves, by their magic; a refusal for the kinds of them that keep data
// elsewhere or encrypted; none for a format that is not served.
Expected<std::optional<std::string_view>, Refusal> servedByMagic(
    std::span<const std::uint8_t> head) {
    if (startsWith(head, "LUKS\xba\xbe")) {
        return Refusal{std::string(image_reasons::kEncrypted)};
    }
    if (startsWith(head, "QFI\xfb")) {
        if (head.size() < 80) {
            return Refusal{std::string(image_reasons::kTooSmall)};
        }
        // crypt_method, then (version 3) the external data file among the incompatible
        // features: qemu would open that file by the name the image gives.
        if (bigEndian32(head, 32) != 0) {
            return Refusal{std::string(image_reasons::kEncrypted)};
        }
        if (bigEndian32(head, 4) >= 3 && (bigEndian64(head, 72) & 4) != 0) {
            return Refusal{std::string(image_reasons::kExternalDataFile)};
        }
        return std::optional<std::string_view>("qcow2");
    }
    if (startsWith(head, "# Disk DescriptorFile")) {
        return Refusal{std::string(image_reasons::kSplitVmdk)};
    }
    if (startsWith(head, "KDMV")) {
        // A sparse header without a capacity stands for the descriptor inside it, whose
        // extents are files that qemu would open by name.
        if (head.size() < 20 || littleEndian64(head, 12) == 0) {
            return Refusal{std::string(image_reasons::kSplitVmdk)};
        }
        return std::optional<std::string_view>("vmdk");
    }
    if (head.size() >= 0x50 && littleEndian32(head, 0x40) == 0xBEDA107F) {
        if (littleEndian32(head, 0x4C) == 4) {
            return Refusal{image_reasons::differencing("VirtualBox VDI")};
        }
        return std::optional<std::string_view>("vdi");
    }
    if (startsWith(head, "vhdxfile")) {
        return std::optional<std::string_view>("vhdx");
    }
    return std::optional<std::string_view>();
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
    if (fileSize < 512 || tail.size() < kVhdFooterSize) {
        return Refusal{std::string(image_reasons::kTooSmall)};
    }
    if (const std::optional<std::string_view> format = refusedByMagic(head)) {
        return Refusal{image_reasons::notRead(std::string(*format) + " image")};
    }
    const Expected<std::optional<std::string_view>, Refusal> served = servedByMagic(head);
    if (!served) {
        return served.failure();
    }
    if (*served) {
        return ImageLayout{0, false, **served};
    }
    // A dynamic or differencing VHD starts with a copy of its footer.
    const bool footerAtEnd = startsWith(tail, "conectix");
    if (startsWith(head, "conectix") || footerAtEnd) {
        const std::span<const std::uint8_t> footer = footerAtEnd ? tail : head;
        if (footer.size() < kVhdFooterSize || !vhdChecksumHolds(footer)) {
            return Refusal{std::string(image_reasons::kVhdChecksum)};
        }
        switch (bigEndian32(footer, 60)) {
            case 2:
                if (footerAtEnd) {
                    return ImageLayout{fileSize - kVhdFooterSize, true, {}};
                }
                break;
            case 3:
                return ImageLayout{0, false, "vpc"};
            case 4:
                // qemu would serve it without its parent, as zeros where the parent holds data.
                return Refusal{image_reasons::differencing("VHD")};
            default:
                break;
        }
        return Refusal{image_reasons::notRead("VHD image of an unknown type")};
    }
    // An Apple disk image keeps its trailer where a VHD keeps its footer.
    if (startsWith(tail, "koly")) {
        return Refusal{image_reasons::notRead("DMG image")};
    }
    return ImageLayout{fileSize, false, {}};
}

}  // namespace tavro
