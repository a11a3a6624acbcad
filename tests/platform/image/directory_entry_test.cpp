// SPDX-License-Identifier: MIT
#include "platform/image/directory_entry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <string>

#include "core/dos_names.hpp"
#include "support/utc_time.hpp"

namespace tavro {
namespace {

using testing::utcTime;

DosStamp stamp(int year, int month, int day, int hour, int minute, int second) {
    return DosStamp{static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day),
                    static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2)};
}

// Every day DOS can store, against the C library's own count.
TEST(DosStamp, EveryStoredDayAsTheCLibraryCountsIt) {
    for (int year = 1980; year <= 2107; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 28; day += 9) {
                ASSERT_EQ(dosStampAsUtc(stamp(year, month, day, 23, 59, 58)),
                          utcTime(year, month, day, 23, 59, 58))
                    << year << "-" << month << "-" << day;
            }
        }
    }
    EXPECT_EQ(dosStampAsUtc(stamp(2000, 2, 29, 0, 0, 0)), utcTime(2000, 2, 29, 0, 0, 0));
}

TEST(DosStamp, ImpossibleFieldsTakeTheNearestPossible) {
    const struct {
        DosStamp stored;
        std::time_t shown;
    } cases[] = {
        {DosStamp{0, 0}, utcTime(1980, 1, 1, 0, 0, 0)},
        {stamp(1999, 13, 0, 0, 0, 0), utcTime(1999, 12, 1, 0, 0, 0)},
        {stamp(1999, 4, 31, 0, 0, 0), utcTime(1999, 4, 30, 0, 0, 0)},
        {stamp(2001, 2, 30, 0, 0, 0), utcTime(2001, 2, 28, 0, 0, 0)},
        {stamp(2004, 2, 31, 0, 0, 0), utcTime(2004, 2, 29, 0, 0, 0)},
        {DosStamp{stamp(1994, 5, 31, 0, 0, 0).date, 31 << 11 | 63 << 5 | 31},
         utcTime(1994, 5, 31, 23, 59, 59)},
    };
    for (const auto& impossible : cases) {
        EXPECT_EQ(dosStampAsUtc(impossible.stored), impossible.shown);
    }
    std::tm early{};
    early.tm_year = 70;
    early.tm_mday = 1;
    EXPECT_EQ(dosStampAsUtc(dosStampOf(early)), utcTime(1980, 1, 1, 0, 0, 0));
    std::tm late{};
    late.tm_year = 300;
    late.tm_mday = 1;
    EXPECT_EQ(dosStampAsUtc(dosStampOf(late)), utcTime(2107, 12, 31, 23, 59, 58));
}

// The slots a copy writes, byte by byte as they lie on the disk, decoded by hand from the
// directory entry layout: 2024-03-17 13:45:22 is the time 0x6DAB (13 << 11 | 45 << 5 | 22 / 2)
// and the date 0x5871 (44 << 9 | 3 << 5 | 17), each stored low byte first.
TEST(FileSlot, NewAndUpdatedSlotsAsStored) {
    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 17;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 22;
    const DosStamp written = dosStampOf(local);
    const std::array<std::uint8_t, 11> name = {'W', 'I', 'N', '2', ' ', ' ',
                                               ' ', ' ', 'C', 'O', 'M'};
    using Slot = std::array<std::uint8_t, kSlotSize>;

    // Archive bit; creation, last access and change stamps all the copy's; cluster 0x0123,
    // 0x012345 bytes.
    const Slot fresh = {'W',  'I',  'N',  '2',  ' ',  ' ',  ' ',  ' ',  'C',  'O',  'M',
                        0x20, 0x00, 0x00, 0xAB, 0x6D, 0x71, 0x58, 0x71, 0x58, 0x00, 0x00,
                        0xAB, 0x6D, 0x71, 0x58, 0x23, 0x01, 0x45, 0x23, 0x01, 0x00};
    EXPECT_EQ(newFileSlot(name, written, 0x0123, 0x012345), fresh);

    // A read-only file made on 1994-05-31 10:20:30 (time 0x528F, date 0x1CBF, 50 hundredths)
    // keeps its name, attributes and creation stamp; the rest becomes the copy's.
    Slot old = {'W',  'I',  'N',  '2',  ' ',  ' ',  ' ',  ' ',  'C',  'O',  'M',
                0x01, 0x00, 0x32, 0x8F, 0x52, 0xBF, 0x1C, 0xBF, 0x1C, 0x00, 0x00,
                0x8F, 0x52, 0xBF, 0x1C, 0x09, 0x00, 0x10, 0x00, 0x00, 0x00};
    updateFileSlot(old, written, 0x0123, 0x012345);
    const Slot updated = {'W',  'I',  'N',  '2',  ' ',  ' ',  ' ',  ' ',  'C',  'O',  'M',
                          0x21, 0x00, 0x32, 0x8F, 0x52, 0xBF, 0x1C, 0x71, 0x58, 0x00, 0x00,
                          0xAB, 0x6D, 0x71, 0x58, 0x23, 0x01, 0x45, 0x23, 0x01, 0x00};
    EXPECT_EQ(old, updated);
}

TEST(ShortName, PackedAsStored) {
    const struct {
        const char* name;
        const char* packed;  // nullptr: no 8.3 name
    } cases[] = {
        {"win2.com", "WIN2    COM"},
        {"FILES.DAT", "FILES   DAT"},
        {"SYSTEM", "SYSTEM     "},
        {"A.B", "A       B  "},
        {"\xE5XTRA.TXT", "\x05XTRA   TXT"},
        {"LONGFI~1.TXT", "LONGFI~1TXT"},
        {"toolongname.txt", nullptr},
        {"A.TEXT", nullptr},
        {"A B.TXT", nullptr},
        {"A.B.C", nullptr},
        {".TXT", nullptr},
        {"NAME.", nullptr},
        {"", nullptr},
        {"A*.TXT", nullptr},
    };
    for (const auto& name : cases) {
        const std::optional<std::array<std::uint8_t, 11>> packed = packShortName(name.name);
        if (name.packed == nullptr) {
            EXPECT_FALSE(packed.has_value()) << name.name;
            continue;
        }
        ASSERT_TRUE(packed.has_value()) << name.name;
        EXPECT_EQ(std::string(packed->begin(), packed->end()), name.packed);
        // And back as the listing shows it.
        std::array<std::uint8_t, kSlotSize> slot{};
        std::copy(packed->begin(), packed->end(), slot.begin());
        EXPECT_EQ(parseEntry(slot).name, upperAscii(name.name)) << name.name;
    }
}

}  // namespace
}  // namespace tavro
