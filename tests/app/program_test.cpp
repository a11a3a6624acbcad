// SPDX-License-Identifier: MIT
#include "app/program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.hpp"
#include "support/screen_snapshots.hpp"
#include "support/temp_drives.hpp"

namespace tavro {
namespace {

using testing::contents;
using testing::TempDrives;
using testing::World;

// Runs the whole program with scripted keys on temporary drives and checks the screen at each key
// wait, the ending and the files left behind. Each key answers one wait, so the number of a
// snapshot is also the number of the key that answered it. The tests cover the full job, leaving
// early, changing drives and a platform failure.
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
// Function and arrow keys are two characters, a NUL and a code. The length has to be given, since
// a plain literal would end at the NUL and give an empty string.
const std::string kF1("\0;", 2);
const std::string kF2("\0<", 2);
const std::string kF3("\0=", 2);
const std::string kDown("\0P", 2);

bool shows(const testing::Snapshot& shown, const std::string& text) {
    return shown.text.find(text) != std::string::npos;
}

// Rows count from 1: for row 3 the loop steps over two line ends. The row must exist in the text;
// the last one may lack a line end, as substr stops at the end of the text.
std::string row(const testing::Snapshot& shown, int number) {
    std::size_t start = 0;
    for (int skipped = 1; skipped < number; ++skipped) {
        start = shown.text.find('\n', start) + 1;
    }
    return shown.text.substr(start, shown.text.find('\n', start) - start);
}

TEST(Program, WholeJobFromTheRootIntoPicsAndOntoAPicture) {
    TempDrives drives;
    drives.windows('C');
    drives.file('C', "PICS/CASTLE.RLE", "castle");
    drives.file('C', "PICS/SUNSET.RLE", "sunset");
    // The first Enter opens PICS, three Downs pass CASTLE.RLE and reach SUNSET.RLE, and the second
    // Enter builds the file. The last two keys answer the information page and the closing prompt.
    World world(drives, {kEnter, kDown, kDown, kDown, kEnter, "page", "end"});

    const Ending ending = runProgram(world.services);

    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_FALSE(ending.failure);
    EXPECT_EQ(contents(drives.root('C') / "WINDOWS/WIN2.COM"), "CNF:LGO:sunset");
    EXPECT_EQ(contents(drives.root('C') / "WINDOWS/WIN.COM"), "original WIN.COM");
    const auto& waits = world.backend.atKeyWaits;
    ASSERT_EQ(waits.size(), 7U);
    EXPECT_EQ(row(waits[0], 3), std::string(14, ' ') + "PATH = C:\\");
    EXPECT_EQ(row(waits[1], 3), std::string(14, ' ') + "PATH = C:\\PICS\\");
    EXPECT_TRUE(shows(waits[5], "TAVRO V1.0"));
    EXPECT_TRUE(shows(waits[6], "To RUN Windows use WIN2.COM"));
    EXPECT_FALSE(world.listing.isOpen());
}

TEST(Program, EscDuringTheFirstScanShowsThePageThenTheQuitPrompt) {
    TempDrives drives;
    drives.windows('C');
    // Esc is handed over apart from the other keys, for the scan to find while it runs; it answers
    // no wait, so only two waits follow.
    World world(drives, {"k", "z"}, {kEsc});

    const Ending ending = runProgram(world.services);

    EXPECT_EQ(ending.exitStatus, 0);
    const auto& waits = world.backend.atKeyWaits;
    ASSERT_EQ(waits.size(), 2U);
    EXPECT_TRUE(shows(waits[0], "TAVRO V1.0"));
    // The quit prompt is written over the information page without clearing it, so both prompts
    // show: its own on row 18 and the page's on row 23.
    EXPECT_EQ(row(waits[1], 18), std::string(29, ' ') + "<PRESS ANY KEY>");
    EXPECT_EQ(row(waits[1], 23), std::string(31, ' ') + "<PRESS ANY KEY>");
    // The scan left the listing open; the end of the program closed it.
    EXPECT_FALSE(world.listing.isOpen());
}

TEST(Program, EscAtTheWindowsDrivePromptNeverShowsTheBrowser) {
    TempDrives drives;
    drives.folder('C', "PICS");
    // Drive C has no Windows folder here, which makes the program ask for the Windows drive before
    // it shows the browser.
    World world(drives, {kEsc, "z"});

    const Ending ending = runProgram(world.services);

    EXPECT_EQ(ending.exitStatus, 0);
    ASSERT_EQ(world.backend.atKeyWaits.size(), 2U);
    for (const testing::Snapshot& shown : world.backend.atKeyWaits) {
        EXPECT_FALSE(shows(shown, "TAVRO V1.2"));
    }
}

TEST(Program, EachDriveKeepsItsOwnFolderAcrossDriveChanges) {
    TempDrives drives;
    drives.windows('C');
    drives.file('C', "PICS/CASTLE.RLE", "castle");
    drives.file('A', "SUNSET.RLE", "sunset");
    // F2 opens the drive prompt and the letter answers it, so the browser shows at waits 0, 2 and
    // 4. C starts in PICS and must still be there after the visit to A.
    World world(drives, {kF2, "A", kF2, "C", kF3, "z"}, {}, {"PICS"});

    const Ending ending = runProgram(world.services);

    EXPECT_EQ(ending.exitStatus, 0);
    const auto& waits = world.backend.atKeyWaits;
    ASSERT_EQ(waits.size(), 6U);
    EXPECT_EQ(row(waits[0], 3), std::string(14, ' ') + "PATH = C:\\PICS\\");
    EXPECT_EQ(row(waits[1], 1), "NEW DRIVE (A, B, C ...) ?");
    EXPECT_EQ(row(waits[2], 3), std::string(14, ' ') + "PATH = A:\\");
    EXPECT_EQ(row(waits[4], 3), std::string(14, ' ') + "PATH = C:\\PICS\\");
}

TEST(Program, UnreadableCurrentDriveGivesWayToDriveC) {
    TempDrives drives;
    drives.windows('C');
    drives.folder('D', "GAMES");
    World world(drives, {kF3, "z"});
    // D has to be made current while its folder still exists; removing the folder afterwards
    // leaves the program to start on a drive it cannot read.
    ASSERT_TRUE(world.shell.run("d:").value() == CommandOutcome::Done);
    std::filesystem::remove_all(drives.root('D'));

    const Ending ending = runProgram(world.services);

    EXPECT_EQ(ending.exitStatus, 0);
    ASSERT_EQ(world.backend.atKeyWaits.size(), 2U);
    EXPECT_EQ(row(world.backend.atKeyWaits[0], 3), std::string(14, ' ') + "PATH = C:\\");
}

TEST(Program, PlatformFailureEndsWithTheErrorReport) {
    TempDrives drives;
    drives.windows('C');
    drives.file('C', "PICTURES/LANDSCAP/MOUNTAIN/ABCDEFGH.RLE", "picture");
    // Starts three folders deep, where the path makes the copy line too long. Two Downs and Enter
    // choose the picture, and the last key answers the error report.
    World world(drives, {kDown, kDown, kEnter, "any"}, {}, {"PICTURES", "LANDSCAP", "MOUNTAIN"});

    const Ending ending = runProgram(world.services);

    EXPECT_EQ(ending.exitStatus, 1);
    ASSERT_TRUE(ending.failure);
    EXPECT_EQ(ending.failure->message, messages::kIllegalFunctionCall);
    ASSERT_EQ(world.backend.atKeyWaits.size(), 4U);
    const testing::Snapshot& report = world.backend.atKeyWaits.back();
    EXPECT_TRUE(shows(report, std::string(messages::kIllegalFunctionCall))) << report.text;
    EXPECT_TRUE(shows(report, std::string(messages::kHitAnyKey))) << report.text;
    EXPECT_FALSE(shows(report, "To RUN Windows"));
    // The line is refused before the copy runs, so not even an empty WIN2.COM may appear.
    EXPECT_FALSE(std::filesystem::exists(drives.root('C') / "WINDOWS/WIN2.COM"));
}

}  // namespace
}  // namespace tavro
