// SPDX-License-Identifier: MIT
#include "platform/dos/listing_items.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.hpp"
#include "platform/dos/listing_file.hpp"
#include "support/listing_item_oracle.hpp"
#include "support/shell_fixture.hpp"

namespace tavro {
namespace {

// Checks how a listing's text is cut into items, first on bytes held in memory and then on the
// file that a `dir` command leaves on drive C. The table rows state the rules, and readAll runs
// each through atListingEnd and readListingItem. That same pair then serves as the yardstick for
// ListingFile, whose buffered reader must give equal items on equal bytes. The fixture tests start
// a shell and, except where the file has to be absent, run `dir` before opening the listing,
// because only the file which that command wrote is accepted.
struct ItemCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> items;  // read while atEnd is false
    bool failsAfter;                 // one more readItem is then refused
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ItemCase. A failing row is then shown by its name instead of a dump of its bytes.
void PrintTo(const ItemCase& itemCase, std::ostream* out) {
    *out << itemCase.name;
}

// Reads items the way the scanner does, as long as atEnd is false: from a reader whose buffer
// is as small as `bufferSize` (items longer than it make it grow) over a file that hands out
// `block` bytes a read, so that items, CRs and their LFs fall across the ends of both.
testing::OracleItems readAll(const std::string& bytes, std::size_t bufferSize, std::size_t block) {
    testing::BlockFile file(bytes, {block});
    ListingItemReader reader(file, bufferSize);
    testing::OracleItems read;
    while (read.items.size() < 50) {
        const Expected<bool, SystemError> atEnd = reader.atEnd();
        EXPECT_TRUE(atEnd.ok());
        if (!atEnd || *atEnd) {
            break;
        }
        Expected<std::optional<std::string>, SystemError> item = reader.next();
        EXPECT_TRUE(item.ok());
        if (!item || !*item) {
            read.failsAfter = true;
            break;
        }
        read.items.push_back(**item);
    }
    return read;
}

class ReadItemRules : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ReadItemRules, ItemsInOrderWhereverTheBlocksEnd) {
    const ItemCase& c = GetParam();
    for (const std::size_t bufferSize : {1, 2, 3, 5, 8, 65536}) {
        for (const std::size_t block : {1, 2, 3, 7, 65536}) {
            const testing::OracleItems read = readAll(c.bytes, bufferSize, block);
            EXPECT_EQ(read.items, c.items) << "buffer " << bufferSize << ", block " << block;
            EXPECT_EQ(read.failsAfter, c.failsAfter)
                << "buffer " << bufferSize << ", block " << block;
        }
    }
    // The oracle the reader is held to below keeps the same rules.
    const testing::OracleItems oracle = testing::oracleListingItems(c.bytes);
    EXPECT_EQ(oracle.items, c.items);
    EXPECT_EQ(oracle.failsAfter, c.failsAfter);
}

const ItemCase kItemCases[] = {
    {"EntryLineSplitsAtThousandsComma",
     "COMMAND  COM        54,645 05-31-94   6:22a\r\n",
     {"COMMAND  COM        54", "645 05-31-94   6:22a"},
     false},
    {"LeadingBlanksSkippedTrailingRemoved",
     "   Directory of C:\\PICS   \r\n",
     {"Directory of C:\\PICS"},
     false},
    {"EmptyLineGivesEmptyItem", "A\r\n\r\nB\r\n", {"A", "", "B"}, false},
    {"LineEndingInCommaGivesOneMoreEmptyItem", "A,\r\nB", {"A", "", "B"}, false},
    {"LastLineOfBlanksPassesAtEndButFails", "A\r\n   ", {"A"}, true},
    {"TabsAndLineFeedsBeforeAnItemSkipped", "\t\n \nA\r\n", {"A"}, false},
    {"LineFeedAndNulInsideDropped", std::string("A\nB\0C\r\n", 7), {"ABC"}, false},
    {"NulAloneInsideDropped", std::string("A\0B \r\n", 6), {"AB"}, false},
    {"LoneCarriageReturnEndsItem", "A\rB", {"A", "B"}, false},
    {"CarriageReturnLastEndsTheLastItem", "A\r", {"A"}, false},
    {"CommaThenLineEnd", "A,\r\n", {"A", ""}, false},
    {"QuotedItemKeepsCommasAndBlanks", "\"a, b \"  ,next\r\n", {"a, b ", "next"}, false},
    {"QuotedItemThenLineEnd", "\"x\"\r\ny", {"x", "y"}, false},
    {"QuotedItemKeepsLineEndsAndNuls",
     std::string("\"a\r\n\0b\"\nc", 10),
     {std::string("a\r\n\0b", 5), "c"},
     false},
    {"QuotedItemThenLoneCarriageReturnOrLineFeed", "\"x\"\r\"y\"  \n\"z\"", {"x", "y", "z"}, false},
    {"QuotedItemThenOtherTextLeavesIt", "\"x\"y,z", {"x", "y", "z"}, false},
    {"QuotedItemWithoutClosingQuote", "\"open", {"open"}, false},
    {"CharacterTwentySixEndsTheFile",
     "A\r\n\x1a"
     "B\r\n",
     {"A"},
     false},
    {"CharacterTwentySixAfterBlanks", "A\r\n  \x1a", {"A"}, true},
    {"NothingAtAll", "", {}, false},
    {"ItemRunsToEndWithoutLineEnd", "tail  ", {"tail"}, false},
    {"CharacterTwentySixInsideAnItemEndsIt",
     "ab\x1a"
     "cd\r\n",
     {"ab"},
     false},
    {"CharacterTwentySixInsideAQuotedItemEndsIt",
     "\"ab\x1a"
     "cd\"\r\n",
     {"ab"},
     false},
};

// GoogleTest puts this into the test's full name, so row names must be unique and free of blanks
// and punctuation.
std::string caseName(const ::testing::TestParamInfo<ItemCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Listing, ReadItemRules, ::testing::ValuesIn(kItemCases), caseName);

TEST(ReadItem, RefusedAtTheEnd) {
    testing::BlockFile file("A");
    ListingItemReader reader(file);
    Expected<std::optional<std::string>, SystemError> item = reader.next();
    ASSERT_TRUE(item.ok() && item->has_value());
    EXPECT_EQ(**item, "A");
    const Expected<bool, SystemError> atEnd = reader.atEnd();
    ASSERT_TRUE(atEnd.ok());
    EXPECT_TRUE(*atEnd);
    item = reader.next();
    ASSERT_TRUE(item.ok());
    EXPECT_FALSE(item->has_value());
}

// A failed read is the failure, with its errno, whether it comes while an item is read or while
// the end is looked for, never the end of the listing; and what follows a mark is read too.
TEST(ReadItem, FailedReadIsNoEnd) {
    const std::string bytes = "AB,CD\r\nEF\r\n";
    testing::BlockFile inItem(bytes, {4}, 6);
    ListingItemReader first(inItem, 4);
    Expected<std::optional<std::string>, SystemError> item = first.next();
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item->value_or("none"), "AB");
    item = first.next();
    ASSERT_FALSE(item.ok());
    EXPECT_EQ(item.failure().code, EIO);

    testing::BlockFile atEnd(bytes, {}, bytes.size());
    ListingItemReader second(atEnd, bytes.size() - 1);
    for (const char* wanted : {"AB", "CD", "EF"}) {
        item = second.next();
        ASSERT_TRUE(item.ok());
        EXPECT_EQ(item->value_or("none"), wanted);
    }
    const Expected<bool, SystemError> end = second.atEnd();
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.failure().code, EIO);

    const std::string marked =
        "A\r\n\x1a"
        "after the mark";
    testing::BlockFile rest(marked, {3});
    ListingItemReader third(rest);
    ASSERT_TRUE(third.next().ok());
    ASSERT_TRUE(third.atEnd().ok());
    EXPECT_LT(rest.position(), marked.size());
    ASSERT_TRUE(third.readToTheEnd().ok());
    EXPECT_EQ(rest.position(), marked.size());
}

class ListingFileTest : public testing::ShellFixture {};

TEST_F(ListingFileTest, ReadsTheFileThroughDriveC) {
    // The listing's own text follows the end-of-file mark, so only what was there is read.
    file("c/FILES.DAT",
         "One,Two\r\n  \r\n\x1a"
         "after");
    shell();
    ASSERT_TRUE(run("dir >> c:\\files.dat"));
    ListingFile listing(*shell_);
    ASSERT_TRUE(listing.open().ok());
    std::vector<std::string> items;
    while (!listing.atEnd()) {
        Expected<std::string> item = listing.readItem();
        ASSERT_TRUE(item.ok());
        items.push_back(*item);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"One", "Two", ""}));
    Expected<std::string> past = listing.readItem();
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.failure().message, messages::kInputPastEndOfFile);
    listing.close();
    EXPECT_FALSE(listing.isOpen());
}

// The file's reading block by block against the byte-at-a-time rules on the same bytes: listing
// lines, and every byte the rules treat apart (commas, CR, LF, NUL, quotes, blanks, tabs, the
// end-of-file mark), over several refills of the 64 KiB buffer, so that items, CRs and their LFs
// fall across its ends.
TEST_F(ListingFileTest, BufferedReadingKeepsTheItemRules) {
    std::mt19937 random(43);
    const std::string special(",\r\n\0\" \t", 7);
    for (int round = 0; round < 4; ++round) {
        std::string bytes;
        while (bytes.size() < 200000) {
            if (random() % 4 != 0) {
                bytes += "P0000002 RLE             0 12-23-26   9:16p\r\n";
            } else {
                for (int count = static_cast<int>(random() % 40); count > 0; --count) {
                    bytes += random() % 3 == 0 ? special[random() % special.size()]
                                               : static_cast<char>('A' + random() % 26);
                }
            }
        }
        if (round == 3) {
            bytes[150000] = 26;
        }
        // Written as the listing's own bytes: the listing is appended to them.
        file("c/FILES.DAT", bytes);
        shell();
        ASSERT_TRUE(run("dir >> c:\\files.dat"));
        ListingFile listing(*shell_);
        ASSERT_TRUE(listing.open().ok());
        const testing::OracleItems expected =
            testing::oracleListingItems(contents(base() / "c" / "FILES.DAT"));
        std::size_t count = 0;
        for (const std::string& wanted : expected.items) {
            ASSERT_FALSE(listing.atEnd()) << "item " << count;
            Expected<std::string> item = listing.readItem();
            ASSERT_TRUE(item.ok()) << "item " << count;
            ASSERT_EQ(*item, wanted) << "item " << count;
            ++count;
        }
        if (expected.failsAfter) {
            ASSERT_FALSE(listing.atEnd());
            EXPECT_FALSE(listing.readItem().ok());
        }
        EXPECT_TRUE(listing.atEnd());
        EXPECT_GT(count, 3000U);
    }
}

// Whatever stands at FILES.DAT between the listing's write and its read back is not read: a
// pipe (which would block the open or feed a listing of someone else's), a link, or another file.
TEST_F(ListingFileTest, FileSwappedInAfterTheListingIsNotRead) {
    const std::string forged = " Directory of >C:\\WINDOWS\\WIN.COM C:\r\n";
    const std::filesystem::path listingPath = base() / "c" / "FILES.DAT";
    const std::vector<std::pair<const char*, std::function<void()>>> swaps = {
        {"pipe", [&] { ::mkfifo(listingPath.c_str(), 0600); }},
        {"link_inside",
         [&] {
             file("c/FORGED.DAT", forged);
             std::filesystem::create_symlink("FORGED.DAT", listingPath);
         }},
        {"link_outside",
         [&] { std::filesystem::create_symlink(file("forged.dat", forged), listingPath); }},
        {"other_file", [&] { file("c/FILES.DAT", forged); }},
    };
    for (const auto& [name, swap] : swaps) {
        shell();
        ASSERT_TRUE(run("dir > c:\\files.dat"));
        // The name must be free first: mkfifo and create_symlink fail on an existing one, and a
        // rewrite in place would leave the listing's own file there.
        std::filesystem::remove(listingPath);
        swap();
        ListingFile listing(*shell_);
        const Status opened = listing.open();
        ASSERT_FALSE(opened.ok()) << name;
        EXPECT_EQ(opened.failure().message, messages::kFileNotFound) << name;
        EXPECT_FALSE(listing.isOpen());
        // Removes the link itself and not its target, so that the next round's `dir` starts
        // without a leftover.
        std::filesystem::remove(listingPath);
    }
}

// The very file the listing wrote, rewritten in place (as on a folder that ignores modes, or by
// anyone who may write it): however little changed, the read back ends in "File not found" and
// never at a clean end, so that no stage takes the items it gave.
TEST_F(ListingFileTest, ListingRewrittenInPlaceIsNotBelieved) {
    const std::string forged = " Directory of C:\\PRIVATE\r\nKEY      RLE\r\n";
    const std::vector<std::pair<const char*, std::function<std::string(std::string)>>> rewrites = {
        {"forged_text", [&](const std::string&) { return forged; }},
        {"one_byte_changed",
         [](std::string text) {
             text[text.size() / 2] ^= 1;
             return text;
         }},
        {"lines_added", [&](const std::string& text) { return text + forged; }},
        {"cut_short", [](const std::string& text) { return text.substr(0, text.size() - 1); }},
        // An end-of-file mark at the start, the rest kept: the listing reads as empty.
        {"end_mark_put_first", [](const std::string& text) { return "\x1a" + text.substr(1); }},
    };
    file("c/PICS/CASTLE.RLE", "castle");
    const std::filesystem::path listingPath = base() / "c" / "FILES.DAT";
    for (const auto& [name, rewrite] : rewrites) {
        shell();
        ASSERT_TRUE(run("dir > c:\\files.dat"));
        const std::string rewritten = rewrite(contents(listingPath));
        {
            // The same file: opened for writing, not replaced.
            std::ofstream out(listingPath, std::ios::binary | std::ios::in | std::ios::out);
            out << rewritten;
        }
        ASSERT_EQ(::truncate(listingPath.c_str(), static_cast<off_t>(rewritten.size())), 0);
        ListingFile listing(*shell_);
        ASSERT_TRUE(listing.open().ok()) << name;
        std::optional<PlatformFailure> failure;
        for (int items = 0; items < 100 && !failure && !listing.atEnd(); ++items) {
            Expected<std::string> item = listing.readItem();
            if (!item) {
                failure = item.failure();
            }
        }
        ASSERT_TRUE(failure.has_value()) << name;
        EXPECT_EQ(failure->message, messages::kFileNotFound) << name;
        EXPECT_NE(failure->hostDetail.find("changed since the listing wrote it"), std::string::npos)
            << name << ": " << failure->hostDetail;
        EXPECT_FALSE(listing.atEnd()) << name;
    }
}

TEST_F(ListingFileTest, MissingFileIsFileNotFoundNamingTheHostPath) {
    shell();
    ListingFile listing(*shell_);
    // No `dir` has run here, so there is no listing to open.
    const Status opened = listing.open();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.failure().message, messages::kFileNotFound);
    // The message keeps the DOS wording; the real path is found only in hostDetail.
    EXPECT_NE(opened.failure().hostDetail.find((base() / "c" / "FILES.DAT").string()),
              std::string::npos)
        << opened.failure().hostDetail;
}

}  // namespace
}  // namespace tavro
