#include "platform/dos/dir_listing.hpp"

#include <cstdio>

#include "core/messages.hpp"

namespace tavro {

namespace {

std::string rightAligned(std::string_view text, std::size_t width) {
    std::string aligned;
    if (text.size() < width) {
        aligned.assign(width - text.size(), ' ');
    }
    aligned += text;
    return aligned;
}

std::string leftAligned(std::string_view text, std::size_t width) {
    std::string aligned(text);
    if (aligned.size() < width) {
        aligned.append(width - aligned.size(), ' ');
    }
    return aligned;
}

}  // namespace

std::string entryLine(const ListingEntry& entry) {
    std::string_view name = entry.dosName;
    std::string_view extension;
    if (name != "." && name != "..") {
        const std::size_t dot = name.find('.');
        if (dot != std::string_view::npos) {
            extension = name.substr(dot + 1);
            name = name.substr(0, dot);
        }
    }
    std::string line = leftAligned(name, 8);
    line += ' ';
    line += leftAligned(extension, 3);
    if (entry.isFolder) {
        line += " <DIR>        ";
    } else {
        line += rightAligned(withThousands(entry.size), 14);
    }

    std::tm local{};
    if (entry.timeIsLocal) {
        gmtime_r(&entry.modified, &local);
    } else {
        localtime_r(&entry.modified, &local);
    }
    // A 12-hour clock: hour 0 shows as 12 with "a", hour 13 as 1 with "p".
    int hour = local.tm_hour % 12;
    if (hour == 0) {
        hour = 12;
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, " %02d-%02d-%02d  %2d:%02d%c", local.tm_mon + 1,
                  local.tm_mday, (local.tm_year % 100 + 100) % 100, hour, local.tm_min,
                  local.tm_hour < 12 ? 'a' : 'p');
    line += stamp;
    return line;
}

std::string volumeLine(char driveLetter, const std::optional<std::string>& label) {
    std::string line(messages::kVolumeInDrive);
    line += driveLetter;
    if (label) {
        line += messages::kVolumeIs;
        line += *label;
    } else {
        line += messages::kVolumeHasNoLabel;
    }
    return line;
}

std::string directoryLine(std::string_view dosPath) {
    std::string line(messages::kDirectoryOf);
    line += dosPath;
    return line;
}

std::string fileCountLine(std::uint64_t entryCount, std::uint64_t totalBytes) {
    return rightAligned(std::to_string(entryCount), 9) + std::string(messages::kFilesSuffix) +
           rightAligned(withThousands(totalBytes), 15) + std::string(messages::kBytesSuffix);
}

std::string freeSpaceLine(std::uint64_t freeBytes) {
    return rightAligned(withThousands(freeBytes), 32) + std::string(messages::kBytesFreeSuffix);
}

}  // namespace tavro
