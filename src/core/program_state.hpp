#pragma once

#include <array>
#include <cassert>
#include <string>

namespace tavro {

// The names taken from the last listing, numbered 1 to 200. Names above `count` keep whatever an
// earlier scan left there and are not part of the table.
struct EntryTable {
    static constexpr int kCapacity = 200;

    std::array<std::string, kCapacity + 1> names{};  // slot 0 unused
    int count = 0;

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

// The selected entry. index = row + 15 * k for column 5, 20 or 35 (k = 0, 1, 2).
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
    std::string lastKey;
};

}  // namespace tavro
