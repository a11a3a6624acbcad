// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace tavro {

// One line of a directory listing, as the listing shows it.
struct ListingEntry {
    std::string dosName;  // "COMMAND.COM", "DOS", "." or ".."
    bool isFolder = false;
    std::uint64_t size = 0;
    std::time_t modified = 0;
};

// Local time for the lines of one listing. A folder's entries mostly fall on a few days, so the
// time of day is worked out from the start of the day last converted while the day holds one
// offset from UTC, and the C library is asked only for a new day.
class LocalTimes {
  public:
    // With `storedAsLocal` the times already hold local time's fields as if they were UTC (a
    // FAT volume's, see Volume::timesAreLocal), and are shown as they are.
    explicit LocalTimes(bool storedAsLocal = false) : storedAsLocal_(storedAsLocal) {}

    // Local year, month, day, hour and minute of `time` (seconds are not kept).
    const std::tm& at(std::time_t time);

  private:
    bool storedAsLocal_;
    std::tm day_{};
    std::time_t dayStart_ = 0;
    std::time_t dayEnd_ = 0;  // empty until the first conversion
};

// "COMMAND  COM        54,645 05-31-94   6:22a": name in columns 1-8, extension in 10-12,
// <DIR> in 14-18 or the size right-aligned in 13-26, date in 28-35, time in 38-43 (local time).
std::string entryLine(const ListingEntry& entry, LocalTimes& times);
std::string entryLine(const ListingEntry& entry);

// " Volume in drive C has no label"
std::string volumeLine(char driveLetter, const std::optional<std::string>& label = std::nullopt);
// " Directory of C:\PICS"
std::string directoryLine(std::string_view dosPath);
// "        3 file(s)         12,345 bytes"
std::string fileCountLine(std::uint64_t entryCount, std::uint64_t totalBytes);
// "                     12,345,678 bytes free"
std::string freeSpaceLine(std::uint64_t freeBytes);

}  // namespace tavro
