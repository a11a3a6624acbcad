// SPDX-License-Identifier: MIT
#include "catalogue/listing_item_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

// A listing line: name in columns 1-8, extension in 10-12, then "<DIR>" at 14 or a size.
std::string line(const std::string& name, const std::string& extension, const std::string& rest) {
    // Both resizes work by position: filling to 9 characters puts the extension at column 10, and
    // filling to 13 puts `rest` at column 14. "P1" with "RLE" becomes "P1", seven blanks, "RLE"
    // and one blank. A name longer than nine characters would be cut without notice, so names here
    // stay within eight.
    std::string text = name;
    text.resize(9, ' ');
    text += extension;
    text.resize(13, ' ');
    return text + rest;
}

// The directory line comes first, so the result holds one item more than `pictures`: 199 pictures
// give 200 items.
std::vector<std::string> manyPictures(int pictures) {
    std::vector<std::string> items{"Directory of C:\\MANY"};
    for (int number = 1; number <= pictures; ++number) {
        items.push_back(line("P" + std::to_string(number), "RLE", "         12 03-14-93   9:20a"));
    }
    return items;
}

// A starting table and a listing, with what must come out of them. `polls` needs one letter for
// each item, because the two strings are compared whole.
struct ListingCase {
    const char* name;
    std::vector<std::string> earlierNames;  // what a scan before this one left in slots 1, 2, ...
    std::vector<std::string> items;
    int count;
    std::vector<std::string> names;  // expected slots from 1 on, also above count
    std::string currentPath;
    std::string polls;  // per item: 'y' when it reached the keyboard poll
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ListingCase. It makes a failing case print its name instead of its raw bytes.
void PrintTo(const ListingCase& listingCase, std::ostream* out) {
    *out << listingCase.name;
}

class ListingScan : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingScan, EntriesPathAndPolls) {
    const ListingCase& c = GetParam();
    EntryTable entries;
    for (std::size_t slot = 0; slot < c.earlierNames.size(); ++slot) {
        entries.name(static_cast<int>(slot) + 1) = c.earlierNames[slot];
    }
    // Resetting the count leaves the names in their slots, as a rescan finds them. That is how
    // "C.RLE" can still be in slot 3 after a scan that enters only two names.
    entries.count = 0;
    std::string currentPath;
    std::string polls;
    for (const std::string& item : c.items) {
        polls += applyItemRules(item, entries, currentPath) == ItemOutcome::Poll ? 'y' : 'n';
    }
    // Runs once, after the last item, and for every case. It must leave one backslash on a root
    // path and must keep an empty path empty, which the last case of the table expects.
    rootFixUp(currentPath);

    EXPECT_EQ(entries.count, c.count);
    // The loop goes by the expected names, not by the count, so slots above the count are checked
    // too. An expected "" means that nothing was written to that slot.
    for (std::size_t slot = 0; slot < c.names.size(); ++slot) {
        EXPECT_EQ(entries.name(static_cast<int>(slot) + 1), c.names[slot]) << "slot " << slot + 1;
    }
    EXPECT_EQ(currentPath, c.currentPath);
    EXPECT_EQ(polls, c.polls);
}

// The last two items are one summary line parted at its comma: the three sizes, 744, 980 and 812,
// add up to 2,536. Neither half may become an entry. SET1.RLE is both a directory and named like a
// picture, so it takes two slots, and the eleven lines above the summary give eight entries.
const std::vector<std::string> kWorkedExample{
    "Volume in drive C has no label",
    "Directory of C:\\PICS",
    "",
    ".            <DIR>        03-14-93   9:12a",
    "..           <DIR>        03-14-93   9:12a",
    "OLD          <DIR>        03-14-93   9:15a",
    "ARCH     V2  <DIR>        03-14-93   9:15a",
    "SET1     RLE <DIR>        03-14-93   9:30a",
    "SUNSET   RLE          744 03-14-93   9:20a",
    "WAVES    RLE          980 03-14-93   9:22a",
    "README   TXT          812 03-14-93   9:21a",
    "8 file(s)      2",
    "536 bytes",
};

std::vector<std::string> overCapacity() {
    // 199 pictures, then a directory named like a picture (rule 4 fills slot 200, rule 5 has
    // no slot left), then one picture more.
    std::vector<std::string> items = manyPictures(199);
    items.push_back(line("SET1", "RLE", "<DIR>        03-14-93   9:30a"));
    items.push_back(line("LAST", "RLE", "         12 03-14-93   9:20a"));
    return items;
}

// The 200 slots that overCapacity() must fill. SET1.RLE stands here once, although a directory
// with a picture's name is otherwise entered twice, and LAST.RLE is absent.
std::vector<std::string> overCapacityNames() {
    std::vector<std::string> names;
    for (int number = 1; number <= 199; ++number) {
        names.push_back("P" + std::to_string(number) + ".RLE");
    }
    names.push_back("SET1.RLE");
    return names;
}

// In the poll strings, a directory without an extension gives 'n' and one with an extension gives
// 'y'. In the first root case LOWER with "rle" gets no slot, so the extension is matched by case.
// The name of each case becomes part of the test name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ListingScan,
    ::testing::Values(
        ListingCase{
            "worked_example",
            {},
            kWorkedExample,
            8,
            {".", "..", "OLD", "ARCH.V2", "SET1.RLE", "SET1.RLE", "SUNSET.RLE", "WAVES.RLE", ""},
            "C:\\PICS\\",
            "ynynnnyyyyyyy"},
        ListingCase{"root_keeps_one_backslash",
                    {},
                    {"Volume in drive C has no label", "Directory of C:\\", "",
                     line("DOS", "", "<DIR>        03-15-94   9:20a"),
                     line("COMMAND", "COM", "     54,645 05-31-94   6:22a"), "645 05-31-94   6:22a",
                     line("ABCDEFGH", "RLE", "        744 03-14-93   9:20a"),
                     line("LOWER", "rle", "        744 03-14-93   9:20a")},
                    2,
                    {"DOS", "ABCDEFGH.RLE"},
                    "C:\\",
                    "ynynyyyy"},
        ListingCase{"root_without_folders_or_pictures",
                    {},
                    {"Directory of D:\\", line("NOTES", "TXT", "         12 03-14-93   9:20a")},
                    0,
                    {""},
                    "D:\\",
                    "ny"},
        ListingCase{"size_with_comma_still_gives_the_picture",
                    {},
                    {"Directory of C:\\BIG", line("HUGE", "RLE", "     12,345 03-14-93   9:20a"),
                     "345 03-14-93   9:20a"},
                    1,
                    {"HUGE.RLE"},
                    "C:\\BIG\\",
                    "nyy"},
        ListingCase{"over_capacity_stops_at_200",
                    {},
                    overCapacity(),
                    200,
                    overCapacityNames(),
                    "C:\\MANY\\",
                    "n" + std::string(201, 'y')},
        ListingCase{"rescan_keeps_older_names_above_count",
                    {"A", "B", "C.RLE", "D", "E"},
                    {"Directory of C:\\PICS\\OLD", ".            <DIR>        03-14-93   9:12a",
                     "..           <DIR>        03-14-93   9:12a"},
                    2,
                    {".", "..", "C.RLE", "D", "E"},
                    "C:\\PICS\\OLD\\",
                    "nnn"},
        ListingCase{"no_directory_line_leaves_path_empty",
                    {},
                    {"", line("SUNSET", "RLE", "        744 03-14-93   9:20a"), "Directory"},
                    1,
                    {"SUNSET.RLE"},
                    "",
                    "yyy"}),
    [](const auto& param) { return std::string(param.param.name); });

// Past the table, names are counted as they would have been entered: a directory named like a
// picture twice, ".", ".." and directories once, other files and lines not at all.
TEST(ListingScanCount, NamesPastTheTableAreCounted) {
    std::vector<std::string> items = overCapacity();
    items.push_back(".            <DIR>        03-14-93   9:12a");
    items.push_back("..           <DIR>        03-14-93   9:12a");
    items.push_back(line("OLD", "", "<DIR>        03-14-93   9:15a"));
    items.push_back(line("README", "TXT", "        812 03-14-93   9:21a"));
    items.push_back("536 bytes");
    EntryTable entries;
    std::string currentPath;
    for (const std::string& item : items) {
        applyItemRules(item, entries, currentPath);
    }
    EXPECT_EQ(entries.count, 200);
    // SET1's second entry and LAST make two, then ".", ".." and OLD make five. README.TXT and the
    // summary line add nothing.
    EXPECT_EQ(entries.dropped, 5u);
    EXPECT_EQ(entries.name(200), "SET1.RLE");
}

}  // namespace
}  // namespace tavro
