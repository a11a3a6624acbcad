// SPDX-License-Identifier: MIT
#include "platform/dos/command_shell.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "support/listing_fixture.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::utcTime;

using testing::kListCommand;
using testing::lines;

// Runs dir in its various forms and compares the listing text line by line, mostly through a
// redirection to C:\FILES.DAT. The tests lay out host files with fixed UTC times, run the command,
// and read the file back with listing() or directoryLine(). The screen is checked separately,
// because errors go there while the listing goes to the file. The parameterized cases check only
// which folder the header names.
class DirCommandTest : public testing::ListingFixture {};

TEST_F(DirCommandTest, GoldenListingOfTheRoot) {
    shell();
    file("c/COMMAND.COM", std::string(54645, 'x'), utcTime(1994, 5, 31, 6, 22));
    file("c/autoexec.bat", "@echo off\r\n", utcTime(1994, 6, 1, 0, 0));
    file("c/My Long Picture.rle", "0123456789", utcTime(2003, 11, 20, 13, 5));
    file("c/.hidden", "never listed");
    file("c/DOS/EDIT.COM", "e");
    // The folder's time is set after EDIT.COM is made inside it, since adding an entry to a folder
    // changes the folder's own time.
    folder("c/DOS", utcTime(1994, 3, 15, 9, 20));
    folder("c/pics", utcTime(2024, 2, 29, 23, 59));

    ASSERT_TRUE(run(kListCommand));
    // Folders come before files, each group sorted by name, and .hidden is left out. The count of
    // 5 includes the two folders, while the bytes come from the files alone: 11 + 54,645 + 10 =
    // 54,666. The long name drops its blanks and becomes MYLONG~1.
    EXPECT_EQ(listing(), (std::vector<std::string>{
                             " Volume in drive C has no label",
                             " Directory of C:\\",
                             "",
                             "DOS          <DIR>         03-15-94   9:20a",
                             "PICS         <DIR>         02-29-24  11:59p",
                             "AUTOEXEC BAT            11 06-01-94  12:00a",
                             "COMMAND  COM        54,645 05-31-94   6:22a",
                             "MYLONG~1 RLE            10 11-20-03   1:05p",
                             "        5 file(s)         54,666 bytes",
                         }));
    // The listing went to the file only, and no temp file was left beside it.
    EXPECT_EQ(screen(), "");
    for (const auto& entry : fs::directory_iterator(base() / "c")) {
        EXPECT_NE(entry.path().filename().string().rfind(".tavro-", 0), 0U) << entry.path();
    }
}

TEST_F(DirCommandTest, SubfolderListingStartsWithDotEntriesInTheFolderTime) {
    shell();
    file("c/PICS/SUNSET.RLE", "abc", utcTime(1995, 1, 1, 10, 0));
    folder("c/PICS/OLD", utcTime(1995, 1, 2, 10, 0));
    folder("c/PICS", utcTime(1995, 1, 3, 15, 30));
    ASSERT_TRUE(run("cd PICS"));
    ASSERT_TRUE(run(kListCommand));
    // Both dot entries carry the time of PICS itself and are counted: with OLD and SUNSET.RLE they
    // make 4.
    EXPECT_EQ(listing(), (std::vector<std::string>{
                             " Volume in drive C has no label",
                             " Directory of C:\\PICS",
                             "",
                             ".            <DIR>         01-03-95   3:30p",
                             "..           <DIR>         01-03-95   3:30p",
                             "OLD          <DIR>         01-02-95  10:00a",
                             "SUNSET   RLE             3 01-01-95  10:00a",
                             "        4 file(s)              3 bytes",
                         }));
}

// The commands in "before" run first and must succeed, which sets the current drive and
// directories; then "command" runs and the header line of its listing is compared.
struct DirFormCase {
    const char* name;
    std::vector<std::string> before;
    std::string command;
    std::string directoryLine;
};

void PrintTo(const DirFormCase& dirFormCase, std::ostream* out) {
    *out << dirFormCase.name;
}

class DirForms : public DirCommandTest, public ::testing::WithParamInterface<DirFormCase> {};

TEST_P(DirForms, ListsTheNamedFolder) {
    shell({{'C', "c"}, {'D', "d"}});
    folder("c/windows/system");
    folder("c/PICS/OLD");
    folder("d/GAMES");
    for (const std::string& command : GetParam().before) {
        ASSERT_TRUE(run(command)) << command;
    }
    ASSERT_TRUE(run(GetParam().command));
    EXPECT_EQ(directoryLine(), GetParam().directoryLine);
    EXPECT_EQ(screen(), "");
}

const DirFormCase kDirForms[] = {
    {"CurrentRoot", {}, "dir > c:\\files.dat ", " Directory of C:\\"},
    {"CurrentSubfolder", {"cd PICS"}, "dir > c:\\files.dat ", " Directory of C:\\PICS"},
    {"Root", {"cd PICS"}, "dir c:\\ > c:\\files.dat ", " Directory of C:\\"},
    {"Windows", {}, "dir c:\\windows > c:\\files.dat ", " Directory of C:\\WINDOWS"},
    {"System", {}, "dir c:\\windows\\system > c:\\files.dat ", " Directory of C:\\WINDOWS\\SYSTEM"},
    {"OtherDriveRoot", {}, "dir D:\\ > c:\\files.dat ", " Directory of D:\\"},
    {"OtherDriveCurrent",
     {"d:", "cd games", "c:"},
     "dir d: > c:\\files.dat ",
     " Directory of D:\\GAMES"},
    {"Relative", {"cd pics"}, "dir old > c:\\files.dat ", " Directory of C:\\PICS\\OLD"},
    {"DotDot", {"cd pics\\old"}, "dir .. > c:\\files.dat ", " Directory of C:\\PICS"},
    {"UpperDriveLetter", {}, "dir C:\\WINDOWS\\ > C:\\FILES.DAT", " Directory of C:\\WINDOWS"},
};

std::string dirFormName(const ::testing::TestParamInfo<DirFormCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Dir, DirForms, ::testing::ValuesIn(kDirForms), dirFormName);

TEST_F(DirCommandTest, DirOfOneFileListsJustThatFile) {
    shell();
    file("c/WINDOWS/WIN.COM", "12345", utcTime(1994, 5, 31, 6, 22));
    file("c/WINDOWS/OTHER.COM", "1");
    ASSERT_TRUE(run("dir c:\\windows\\win.com > c:\\files.dat "));
    // The header names the folder that holds the file. OTHER.COM is neither listed nor counted,
    // and there are no dot entries.
    EXPECT_EQ(listing(), (std::vector<std::string>{
                             " Volume in drive C has no label",
                             " Directory of C:\\WINDOWS",
                             "",
                             "WIN      COM             5 05-31-94   6:22a",
                             "        1 file(s)              5 bytes",
                         }));
}

TEST_F(DirCommandTest, DirWithoutRedirectionPrintsAtTheCursor) {
    shell();
    folder("c/DOS");
    console_.moveTo(5, 1);
    ASSERT_TRUE(run("dir"));
    EXPECT_EQ(rowText(console_.cells(), 5).substr(0, 31), " Volume in drive C has no label");
    EXPECT_EQ(rowText(console_.cells(), 8).substr(0, 18), "DOS          <DIR>");
    // The volume line, the directory line and a blank line fill rows 5 to 7, so the DOS entry is
    // on row 8. Two closing lines follow on rows 9 and 10, and the cursor ends at the start of row
    // 11.
    EXPECT_EQ(console_.cursorRow(), 11);
    EXPECT_EQ(console_.cursorColumn(), 1);
}

TEST_F(DirCommandTest, MissingPathWritesTheHeaderAndSaysFileNotFound) {
    shell();
    file("c/FILES.DAT", "stale listing");
    EXPECT_FALSE(run("dir c:\\nowhere > c:\\files.dat "));
    // The header is written before the path is found missing, so it replaces the stale text. It
    // names the root, not the missing folder, and the error goes to the screen only.
    EXPECT_EQ(
        lines(contents(base() / "c" / "FILES.DAT")),
        (std::vector<std::string>{" Volume in drive C has no label", " Directory of C:\\", ""}));
    EXPECT_EQ(screen(), messages::kFileNotFound);
}

TEST_F(DirCommandTest, MissingDriveLeavesAnEmptyListing) {
    shell();
    file("c/FILES.DAT", "stale listing");
    EXPECT_FALSE(run("dir q:\\ > c:\\files.dat "));
    // With no such drive not even the header is written, unlike for a missing path, but the
    // redirection still empties the old file.
    EXPECT_EQ(contents(base() / "c" / "FILES.DAT"), "");
    EXPECT_EQ(screen(), messages::kInvalidDrive);
}

}  // namespace
}  // namespace tavro
