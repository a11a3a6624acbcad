// SPDX-License-Identifier: MIT
#include "platform/image/directory_entry.hpp"

#include <algorithm>

#include "core/dos_names.hpp"

namespace tavro {

namespace {

// Converts between the 32-byte slots of a FAT folder and the values the rest of the code works
// with: names, dates, sizes and first clusters. A reader first asks slotKind what a slot holds and
// parses it as a file or folder only when it is an entry. A writer packs a typed name into its 11
// stored bytes, then builds a new slot or updates an existing one, and both ways go through
// updateFileSlot. The functions keep no state and do not check the length of a slot, so callers
// must pass all 32 bytes.
std::uint16_t littleEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at + 1] << 8 | bytes[at]);
}

void put16(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// A first byte of E5 marks a deleted slot, so a name that begins with that byte (a letter in
// some code pages) is stored with 05 instead.
constexpr std::uint8_t kDeletedMark = 0xE5;
constexpr std::uint8_t kStoredE5 = 0x05;

// Only blanks at the end go; one inside the field stays, and a field of blanks gives an empty
// string.
std::string trimmedField(std::span<const std::uint8_t> bytes) {
    std::size_t length = bytes.size();
    while (length > 0 && bytes[length - 1] == ' ') {
        --length;
    }
    return std::string(bytes.begin(), bytes.begin() + static_cast<long>(length));
}

bool isTypableCharacter(unsigned char character) {
    return character >= 128 || isShortNameCharacter(character);
}

// An empty part passes here; isTypableName decides where a part may be empty.
bool isTypablePart(std::string_view part, std::size_t mostCharacters) {
    return part.size() <= mostCharacters && std::all_of(part.begin(), part.end(), [](char raw) {
               return isTypableCharacter(static_cast<unsigned char>(raw));
           });
}

// The month must be 1 to 12, since it indexes the table; dosStampAsUtc clamps it first.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// timegm without its cost (it takes longer than the rest of a listing line): days from the
// civil date, as in Howard Hinnant's chrono algorithms, for the Gregorian calendar.
std::time_t secondsSinceEpoch(const std::tm& fields) {
    int year = fields.tm_year + 1900;
    const int month = fields.tm_mon + 1;
    // The year is counted from March, so that a leap day falls at its very end and shifts no later
    // month. January 1980 belongs to 1979 here.
    year -= month <= 2 ? 1 : 0;
    // Plain division is right only for years from 0 on; the one caller passes 1980 to 2107.
    const int era = year / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + fields.tm_mday - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1 January 1980 the era is 4 and the day of the era 138732, so this gives 584388 + 138732
    // - 719468 = 3652 days after 1 January 1970.
    const std::int64_t days = std::int64_t{era} * 146097 + dayOfEra - 719468;
    return static_cast<std::time_t>(days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 +
                                    fields.tm_sec);
}

}  // namespace

SlotKind slotKind(std::span<const std::uint8_t> slot) {
    // The first byte decides before the attribute is looked at, so whatever else an unused or
    // deleted slot still holds has no effect.
    if (slot[0] == 0x00) {
        return SlotKind::End;
    }
    if (slot[0] == kDeletedMark) {
        return SlotKind::Deleted;
    }
    const std::uint8_t attribute = slot[11];
    // Must be tested before the volume label: the long name mark includes the label's bit, so the
    // other order would take pieces of long names for labels.
    if ((attribute & attributes::kLongName) == attributes::kLongName) {
        return SlotKind::LongName;
    }
    if ((attribute & attributes::kVolumeLabel) != 0) {
        return SlotKind::VolumeLabel;
    }
    if (slot[0] == '.') {
        return SlotKind::Dot;
    }
    return SlotKind::Entry;
}

DirectoryEntry parseEntry(std::span<const std::uint8_t> slot) {
    DirectoryEntry entry;
    entry.name = trimmedField(slot.subspan(0, 8));
    // Undoes what packShortName does to a leading E5. The slot's kind must be taken from the raw
    // bytes, because the restored name looks like a deleted one.
    if (!entry.name.empty() && static_cast<std::uint8_t>(entry.name[0]) == kStoredE5) {
        entry.name[0] = static_cast<char>(kDeletedMark);
    }
    const std::string extension = trimmedField(slot.subspan(8, 3));
    if (!extension.empty()) {
        entry.name += '.';
        entry.name += extension;
    }
    entry.attributes = slot[11];
    entry.time = littleEndian16(slot, 22);
    entry.date = littleEndian16(slot, 24);
    entry.firstCluster = littleEndian16(slot, 26);
    // Widened before the shift, as a 16-bit value would be promoted to a signed int and its top
    // bit could overflow.
    entry.size = std::uint32_t{littleEndian16(slot, 30)} << 16 | littleEndian16(slot, 28);
    return entry;
}

std::string labelText(std::span<const std::uint8_t> slot) {
    return trimmedField(slot.subspan(0, 11));
}

bool isTypableName(std::string_view name) {
    // The split is at the first dot, so any further dot lands in the extension and has to pass the
    // character test there.
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    // Refuses ".COM" and "WIN.", but lets "WIN" through, which has no dot at all.
    if (base.empty() || (dot != std::string_view::npos && extension.empty())) {
        return false;
    }
    return isTypablePart(base, 8) && isTypablePart(extension, 3);
}

// The name check also bounds the copies below: at most 8 bytes at the start and 3 at offset 8 fit
// the 11 bytes.
std::optional<std::array<std::uint8_t, 11>> packShortName(std::string_view name) {
    if (!isTypableName(name)) {
        return std::nullopt;
    }
    const std::string upper = upperAscii(name);
    const std::size_t dot = upper.find('.');
    std::array<std::uint8_t, 11> packed{};
    packed.fill(' ');
    const std::string_view base = std::string_view(upper).substr(0, dot);
    std::copy(base.begin(), base.end(), packed.begin());
    if (dot != std::string::npos) {
        const std::string_view extension = std::string_view(upper).substr(dot + 1);
        std::copy(extension.begin(), extension.end(), packed.begin() + 8);
    }
    if (packed[0] == kDeletedMark) {
        packed[0] = kStoredE5;
    }
    return packed;
}

std::time_t dosStampAsUtc(DosStamp stamp) {
    std::tm fields{};
    const int year = 1980 + (stamp.date >> 9);
    // Four bits can hold 0 to 15: 0 becomes January, 13 to 15 become December. This must be
    // settled before the day, whose limit depends on the month.
    const int month = std::clamp((stamp.date >> 5) & 0x0F, 1, 12);
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    // A stored 31 February 1981 becomes 28 February.
    fields.tm_mday = std::clamp(stamp.date & 0x1F, 1, daysInMonth(year, month));
    fields.tm_hour = std::min(stamp.time >> 11, 23);
    fields.tm_min = std::min((stamp.time >> 5) & 0x3F, 59);
    // Five bits of two-second steps reach 62, hence the limit.
    fields.tm_sec = std::min((stamp.time & 0x1F) * 2, 59);
    return secondsSinceEpoch(fields);
}

DosStamp dosStampOf(const std::tm& local) {
    const int year = local.tm_year + 1900;
    if (year < 1980) {
        // 1 January 1980 at midnight, the earliest stamp there is. Month and day count from 1, so
        // an all-zero date would not be a valid one.
        return DosStamp{(0 << 9) | (1 << 5) | 1, 0};
    }
    if (year > 2107) {
        return DosStamp{static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31),
                        static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29)};
    }
    const auto date =
        static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    // 14:30:45 is stored with 22 steps and reads back as 14:30:44. A leap second of 60 is held to
    // 59, which gives 29, the last valid step.
    const auto time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 |
                                                 std::min(local.tm_sec, 59) / 2);
    return DosStamp{date, time};
}

std::array<std::uint8_t, kSlotSize> newFileSlot(const std::array<std::uint8_t, 11>& name,
                                                DosStamp stamp, std::uint32_t firstCluster,
                                                std::uint32_t size) {
    std::array<std::uint8_t, kSlotSize> slot{};
    std::copy(name.begin(), name.end(), slot.begin());
    slot[11] = attributes::kArchive;
    // Creation time and date.
    put16(slot, 14, stamp.time);
    put16(slot, 16, stamp.date);
    // Fills the fields that new and replaced files share; bytes that neither function sets stay
    // zero.
    updateFileSlot(slot, stamp, firstCluster, size);
    return slot;
}

void updateFileSlot(std::span<std::uint8_t> slot, DosStamp stamp, std::uint32_t firstCluster,
                    std::uint32_t size) {
    // Or-ed in, so that an existing file keeps its other attributes, such as hidden or system.
    slot[11] = static_cast<std::uint8_t>(slot[11] | attributes::kArchive);
    put16(slot, 18, stamp.date);  // last access
    put16(slot, 20, 0);           // the high half of a FAT32 cluster number
    put16(slot, 22, stamp.time);
    put16(slot, 24, stamp.date);
    put16(slot, 26, firstCluster);
    put32(slot, 28, size);
}

}  // namespace tavro
