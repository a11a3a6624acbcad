// SPDX-License-Identifier: MIT
#include "platform/dos/dir_listing.hpp"

#include <ctime>

#include "core/messages.hpp"

namespace tavro {

namespace {

// Pads on the left: "3" at width 9 gets eight blanks. Text wider than the column is kept whole and
// pushes the rest of the line to the right.
std::string rightAligned(std::string_view text, std::size_t width) {
    std::string aligned;
    if (text.size() < width) {
        aligned.assign(width - text.size(), ' ');
    }
    aligned += text;
    return aligned;
}

}  // namespace

// The reference points at day_, which the next call overwrites, so a caller must finish with one
// time before asking for another. Within a kept day only the hour and minute are renewed.
const std::tm& LocalTimes::at(std::time_t time) {
    // The kept range leaves out dayEnd_, so the initial 0 to 0 matches no time and the first call
    // converts.
    if (time >= dayStart_ && time < dayEnd_) {
        const std::time_t intoDay = time - dayStart_;
        // 22,920 seconds into the day give 22920 / 3600 = 6 hours, and the remaining 1,320 seconds
        // give 22 minutes.
        day_.tm_hour = static_cast<int>(intoDay / 3600);
        day_.tm_min = static_cast<int>(intoDay % 3600 / 60);
        return day_;
    }
    // Stored local times are converted as UTC, which never changes its clocks.
    const auto convert = storedAsLocal_ ? gmtime_r : localtime_r;
    std::tm local{};
    convert(&time, &local);
    day_ = local;
    // The day is kept only when its first and last second lie at the offset of `time`: a day
    // that changes clocks is converted second by second, as it were.
    const std::time_t start = time - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    const std::time_t last = start + 86399;
    std::tm first{};
    std::tm end{};
    convert(&start, &first);
    convert(&last, &end);
    // On a day of 23 or 25 hours, counting back from `time` or forward 86,399 seconds crosses the
    // clock change, so an offset, a date or the midnight test fails.
    if (first.tm_gmtoff == local.tm_gmtoff && end.tm_gmtoff == local.tm_gmtoff &&
        first.tm_mday == local.tm_mday && end.tm_mday == local.tm_mday && first.tm_hour == 0 &&
        first.tm_min == 0 && first.tm_sec == 0) {
        dayStart_ = start;
        dayEnd_ = last + 1;
    } else {
        // An empty range makes the next call convert again, even for a time on the same day.
        dayStart_ = 0;
        dayEnd_ = 0;
    }
    return day_;
}

namespace {

// Takes 0 to 99 and returns the place after the two digits, so calls can be chained.
char* twoDigits(char* at, int number) {
    at[0] = static_cast<char>('0' + number / 10);
    at[1] = static_cast<char>('0' + number % 10);
    return at + 2;
}

void appendPadded(std::string& line, std::string_view text, std::size_t width) {
    line += text;
    if (text.size() < width) {
        line.append(width - text.size(), ' ');
    }
}

}  // namespace

std::string entryLine(const ListingEntry& entry, LocalTimes& times) {
    std::string_view name = entry.dosName;
    std::string_view extension;
    // Splitting "." or ".." at its first dot would leave the name column empty.
    if (name != "." && name != "..") {
        const std::size_t dot = name.find('.');
        if (dot != std::string_view::npos) {
            extension = name.substr(dot + 1);
            name = name.substr(0, dot);
        }
    }
    std::string line;
    line.reserve(48);
    appendPadded(line, name, 8);
    line += ' ';
    appendPadded(line, extension, 3);
    if (entry.isFolder) {
        line += " <DIR>        ";
    } else {
        // "1,234,567,890", written from the right.
        char digits[32];
        char* start = digits + sizeof digits;
        std::uint64_t rest = entry.size;
        int written = 0;
        // The body runs at least once, so size 0 is written as "0". For 54645 the digits 5, 4, 6
        // come first, then a comma, then 4 and 5: "54,645", six characters after eight blanks. The
        // largest 64-bit size needs 20 digits and 6 commas, which fits the buffer.
        do {
            if (written > 0 && written % 3 == 0) {
                *--start = ',';
            }
            *--start = static_cast<char>('0' + rest % 10);
            rest /= 10;
            ++written;
        } while (rest != 0);
        const auto length = static_cast<std::size_t>(digits + sizeof digits - start);
        if (length < 14) {
            line.append(14 - length, ' ');
        }
        line.append(start, length);
    }

    const std::tm& local = times.at(entry.modified);
    // " 05-31-94   6:22a": a 12-hour clock, hour 0 shows as 12 with "a", hour 13 as 1 with "p".
    int hour = local.tm_hour % 12;
    if (hour == 0) {
        hour = 12;
    }
    // The fields add up to exactly 17 characters, with the hour at index 11.
    char stamp[17];
    char* at = stamp;
    *at++ = ' ';
    at = twoDigits(at, local.tm_mon + 1);
    *at++ = '-';
    at = twoDigits(at, local.tm_mday);
    *at++ = '-';
    // tm_year counts from 1900: 105 gives "05", and -1 for 1899 gives "99" because 100 is added
    // before the second remainder.
    at = twoDigits(at, (local.tm_year % 100 + 100) % 100);
    *at++ = ' ';
    *at++ = ' ';
    at = twoDigits(at, hour);
    if (stamp[11] == '0') {
        stamp[11] = ' ';
    }
    *at++ = ':';
    at = twoDigits(at, local.tm_min);
    *at++ = local.tm_hour < 12 ? 'a' : 'p';
    line.append(stamp, static_cast<std::size_t>(at - stamp));
    return line;
}

// Converts from UTC to local time with no day kept between calls; a whole listing should share one
// LocalTimes.
std::string entryLine(const ListingEntry& entry) {
    LocalTimes times;
    return entryLine(entry, times);
}

std::string volumeLine(char driveLetter, const std::optional<std::string>& label) {
    return messages::volumeInDrive(driveLetter, label);
}

std::string directoryLine(std::string_view dosPath) {
    return messages::directoryOf(dosPath);
}

std::string fileCountLine(std::uint64_t entryCount, std::uint64_t totalBytes) {
    return rightAligned(std::to_string(entryCount), 9) + std::string(messages::kFilesSuffix) +
           rightAligned(withThousands(totalBytes), 15) + std::string(messages::kBytesSuffix);
}

std::string freeSpaceLine(std::uint64_t freeBytes) {
    return rightAligned(withThousands(freeBytes), 32) + std::string(messages::kBytesFreeSuffix);
}

}  // namespace tavro
