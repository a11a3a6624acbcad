// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavro {

inline constexpr std::size_t kSlotSize = 32;

namespace attributes {
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kFolder = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
// The four low bits together mark a piece of a long name written by later systems.
inline constexpr std::uint8_t kLongName = 0x0F;
}  // namespace attributes

// What a 32-byte slot of a folder holds.
enum class SlotKind {
    End,          // first byte 0: this and every slot after it are unused
    Deleted,      // first byte E5
    LongName,     // a piece of a long name, kept as it is
    VolumeLabel,  // the volume's label (in the root)
    Dot,          // "." or ".." of a subfolder
    Entry,        // a file or a folder
};

SlotKind slotKind(std::span<const std::uint8_t> slot);

// A file or folder entry as stored.
struct DirectoryEntry {
    // "WIN.COM", "SYSTEM": the 8.3 name's bytes, blanks dropped, with the dot between its two
    // parts when there is an extension.
    std::string name;
    std::uint8_t attributes = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t firstCluster = 0;
    std::uint32_t size = 0;

    bool isFolder() const { return (attributes & attributes::kFolder) != 0; }
    // dir leaves hidden and system files out.
    bool isHidden() const {
        return (attributes & (attributes::kHidden | attributes::kSystem)) != 0;
    }
};

DirectoryEntry parseEntry(std::span<const std::uint8_t> slot);

// A volume label slot's text, trailing blanks dropped.
std::string labelText(std::span<const std::uint8_t> slot);

// Whether a stored name is one that DOS could type and that a listing line can carry: letters,
// digits, !#$%&'()-@^_`{}~ and the bytes 128-255, up to 8 and 3 of them, no blank inside.
bool isTypableName(std::string_view name);

// "win2.com" as the 11 bytes of a slot's name ("WIN2    COM"), when it is a typable 8.3 name.
std::optional<std::array<std::uint8_t, 11>> packShortName(std::string_view name);

// DOS date and time fields: local time, two-second steps, years 1980 to 2107.
struct DosStamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// The moment whose UTC fields are the stored local fields (impossible ones, such as month 0,
// moved to the nearest possible value), so that formatting it as UTC shows what is stored.
std::time_t dosStampAsUtc(DosStamp stamp);
// Local time fields as DOS stores them; times outside 1980-2107 are clamped to its ends.
DosStamp dosStampOf(const std::tm& local);

// A new file's slot: name, archive attribute, `stamp` as its creation and change time.
std::array<std::uint8_t, kSlotSize> newFileSlot(const std::array<std::uint8_t, 11>& name,
                                                DosStamp stamp, std::uint32_t firstCluster,
                                                std::uint32_t size);
// An existing file's slot given new contents: its name, creation time and the rest stay; the
// change time, last access date, first cluster and size are set and the archive bit is raised.
void updateFileSlot(std::span<std::uint8_t> slot, DosStamp stamp, std::uint32_t firstCluster,
                    std::uint32_t size);

}  // namespace tavro
