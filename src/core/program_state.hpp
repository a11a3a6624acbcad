// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string>

namespace tavro {

// The names taken from the last listing, numbered 1 to 200. Names above `count` keep whatever an
// earlier scan left there and are not part of the table.
struct EntryTable {
    static constexpr int kCapacity = 200;

    std::array<std::string, kCapacity + 1> names{};  // slot 0 unused
    int count = 0;
    // Names the last scan found once all 200 slots were taken, so that the browser can say how
    // many the folder gave: count + dropped.
    std::uint64_t dropped = 0;

    std::string& name(int number) {
        assert(number >= 1 && number <= kCapacity);
        return names[static_cast<std::size_t>(number)];
    }
    const std::string& name(int number) const {
        assert(number >= 1 && number <= kCapacity);
        return names[static_cast<std::size_t>(number)];
    }
};

// A name whose last three characters are "RLE" is a picture; every other name is a directory.
inline bool isPicture(const std::string& name) {
    return name.size() >= 3 && name.compare(name.size() - 3, 3, "RLE") == 0;
}

// The selected entry: its number in the table and its place on the list. The list shows one
// page of 45 entries at a time; index = 45 * p + 15 * k + row for column 5, 20 or 35
// (k = 0, 1, 2) on page p + 1.
struct SelectionCursor {
    int index = 1;
    int column = 5;
    int row = 1;
};

// The one record of program-wide values shared by all stages.
struct ProgramState {
    std::string currentPath;
    std::string windowsDrive;
    std::string chosenPicture;
    EntryTable entries;
    SelectionCursor cursor;
    // The page of the list that Redraw draws; a new listing starts on page 1.
    int page = 1;
    std::string lastKey;
};

}  // namespace tavro
