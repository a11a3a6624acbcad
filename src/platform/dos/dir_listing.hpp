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
    // `modified` holds local time's fields as if they were UTC (see Volume::timesAreLocal).
    bool timeIsLocal = false;
};

// "COMMAND  COM        54,645 05-31-94   6:22a": name in columns 1-8, extension in 10-12,
// <DIR> in 14-18 or the size right-aligned in 13-26, date in 28-35, time in 38-43 (local time).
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
