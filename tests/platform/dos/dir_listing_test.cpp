// SPDX-License-Identifier: MIT
#include "platform/dos/dir_listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/shell_fixture.hpp"

namespace tavro {
namespace {

using testing::utcTime;

// Checks the text of single listing lines without a shell or any files. Entries with known sizes
// and times go through entryLine() and are compared with exact strings, and the cached time
// conversion is compared with the C library in three time zones. The zone is process-wide state
// set through TZ, so the tests set it before formatting a time.
struct LineCase {
    const char* name;
    ListingEntry entry;
    std::string line;
};

void PrintTo(const LineCase& lineCase, std::ostream* out) {
    *out << lineCase.name;
}

class EntryLines : public ::testing::TestWithParam<LineCase> {
  protected:
    void SetUp() override {
        // Local times depend on TZ, and the expected lines are in UTC; tzset() makes the C library
        // read the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_P(EntryLines, Columns) {
    const std::string line = entryLine(GetParam().entry);
    EXPECT_EQ(line, GetParam().line);
    // Name and size take 26 columns and the date and time 17, also when a size such as
    // 1,234,567,890 nearly fills its column.
    EXPECT_EQ(line.size(), 43U);
}

const LineCase kLineCases[] = {
    {"FileWithThousands",
     {"COMMAND.COM", false, 54645, utcTime(1994, 5, 31, 6, 22)},
     "COMMAND  COM        54,645 05-31-94   6:22a"},
    {"Folder",
     {"DOS", true, 0, utcTime(1994, 3, 15, 9, 20)},
     "DOS          <DIR>         03-15-94   9:20a"},
    {"MidnightIsTwelveAm",
     {"A.B", false, 0, utcTime(2001, 1, 2, 0, 5)},
     "A        B               0 01-02-01  12:05a"},
    {"NoonIsTwelvePm",
     {"NOON", false, 7, utcTime(1999, 12, 31, 12, 0)},
     "NOON                     7 12-31-99  12:00p"},
    {"AfternoonHour",
     {"LATE.TXT", false, 1234567890, utcTime(2024, 7, 4, 13, 5)},
     "LATE     TXT 1,234,567,890 07-04-24   1:05p"},
    {"DotEntries",
     {"..", true, 0, utcTime(1994, 3, 15, 21, 59)},
     "..           <DIR>         03-15-94   9:59p"},
    {"AliasName",
     {"PROGRA~1.JPE", false, 999, utcTime(2010, 10, 10, 10, 10)},
     "PROGRA~1 JPE           999 10-10-10  10:10a"},
};

std::string caseName(const ::testing::TestParamInfo<LineCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Listing, EntryLines, ::testing::ValuesIn(kLineCases), caseName);

// The date and time columns as the C library formats them, one conversion per line.
std::string libraryStamp(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char stamp[32];
    // tm_year counts from 1900, so 2024 is 124 and prints as 24. Adding 100 before the second
    // remainder keeps years before 1900 from going negative.
    std::snprintf(stamp, sizeof stamp, " %02d-%02d-%02d  %2d:%02d%c", local.tm_mon + 1,
                  local.tm_mday, (local.tm_year % 100 + 100) % 100, hour, local.tm_min,
                  local.tm_hour < 12 ? 'a' : 'p');
    return stamp;
}

// One LocalTimes over a whole listing, in zones whose clocks change by an hour and by half an
// hour, across the changes, in time order and in no order, against the C library.
TEST(ListingLines, CachedLocalTimesAgreeWithTheLibrary) {
    std::vector<std::time_t> times;
    // Around the changes of 2024 (Europe: 31 March and 27 October; Lord Howe: 7 April and 6
    // October), every 7 minutes and 13 seconds for two days.
    for (std::time_t around :
         {testing::utcTime(2024, 3, 31, 1, 0), testing::utcTime(2024, 10, 27, 1, 0),
          testing::utcTime(2024, 4, 6, 15, 0), testing::utcTime(2024, 10, 5, 15, 0)}) {
        for (std::time_t time = around - 86400; time < around + 86400; time += 433) {
            times.push_back(time);
        }
    }
    std::mt19937 random(1994);
    for (int index = 0; index < 2000; ++index) {
        // The fixed seed gives the same times on each run, and the remainder keeps them from 0 to
        // 2147483646, within a signed 32-bit time.
        times.push_back(static_cast<std::time_t>(random() % 2147483647U));
    }
    std::vector<std::time_t> shuffled = times;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (const char* zone : {"UTC", "Europe/Berlin", "Australia/Lord_Howe"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (const std::vector<std::time_t>* order : {&times, &shuffled}) {
            // Each zone and order starts with a new cache, so nothing remembered from one zone can
            // answer for the next.
            LocalTimes cached;
            for (std::time_t time : *order) {
                const std::string line = entryLine({"A.B", false, 1, time}, cached);
                // The stamp starts at column 26, after name and size.
                ASSERT_EQ(line.substr(26), libraryStamp(time)) << zone << " at " << time;
            }
        }
    }
    // Later tests in the same process would otherwise inherit the last zone.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(ListingLines, HeaderAndSummary) {
    EXPECT_EQ(volumeLine('C'), " Volume in drive C has no label");
    EXPECT_EQ(directoryLine("C:\\PICS"), " Directory of C:\\PICS");
    EXPECT_EQ(fileCountLine(3, 54645), "        3 file(s)         54,645 bytes");
    // The digits end at column 32 here and in the file count line above, so the two totals line
    // up. The value is above the 32-bit range.
    EXPECT_EQ(freeSpaceLine(12345678901ULL), "                  12,345,678,901 bytes free");
    EXPECT_EQ(withThousands(0), "0");
    EXPECT_EQ(withThousands(999), "999");
    EXPECT_EQ(withThousands(1000), "1,000");
    EXPECT_EQ(withThousands(100000), "100,000");
}

}  // namespace
}  // namespace tavro
