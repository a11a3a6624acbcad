// SPDX-License-Identifier: MIT
#include "catalogue/listing_scanner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.hpp"
#include "support/temp_drives.hpp"

namespace tavro {
namespace {

using testing::TempDrives;
using testing::World;

// The worked example's folder, as the interpreter lists it: ., .., folders, then files.
void picturesFolder(TempDrives& drives) {
    drives.folder('C', "PICS/OLD");
    drives.folder('C', "PICS/ARCH.V2");
    drives.folder('C', "PICS/SET1.RLE");
    drives.file('C', "PICS/SUNSET.RLE", std::string(744, 's'));
    drives.file('C', "PICS/WAVES.RLE", std::string(1980, 'w'));
    drives.file('C', "PICS/README.TXT", "read me");
}

std::vector<std::string> tableOf(const ProgramState& state) {
    std::vector<std::string> names;
    for (int number = 1; number <= state.entries.count; ++number) {
        names.push_back(state.entries.name(number));
    }
    return names;
}

TEST(ListingScanner, ListsTheCurrentFolderIntoEntriesAndPath) {
    TempDrives drives;
    picturesFolder(drives);
    World world(drives, {}, {"a", "b"}, {"PICS"});
    ProgramState state;
    state.entries.count = 3;
    state.entries.name(9) = "LEFT.RLE";
    // As a scan of a larger folder and two PgDn left them.
    state.entries.dropped = 7;
    state.page = 3;

    const StageOutcome next = scan(state, world.services, ScanPass::Regular);

    EXPECT_EQ(std::get<Stage>(next), Stage::Redraw);
    EXPECT_EQ(state.currentPath, "C:\\PICS\\");
    EXPECT_EQ(tableOf(state), (std::vector<std::string>{".", "..", "ARCH.V2", "OLD", "SET1.RLE",
                                                        "SET1.RLE", "SUNSET.RLE", "WAVES.RLE"}));
    EXPECT_EQ(state.entries.name(9), "LEFT.RLE");
    EXPECT_EQ(state.entries.dropped, 0u);
    EXPECT_EQ(state.page, 1);
    EXPECT_FALSE(world.listing.isOpen());
}

TEST(ListingScanner, RootReadsWithOneBackslash) {
    TempDrives drives;
    drives.folder('C', "PICS");
    World world(drives, {});
    ProgramState state;

    EXPECT_EQ(std::get<Stage>(scan(state, world.services, ScanPass::Regular)), Stage::Redraw);
    EXPECT_EQ(state.currentPath, "C:\\");
    EXPECT_EQ(tableOf(state), (std::vector<std::string>{"PICS"}));
}

// Polled items of the listing: the volume line, the empty line, ARCH.V2, SET1.RLE, ...
// Esc typed ahead is seen at the third poll, after ARCH.V2 was entered, whether or not the
// terminal is read for each item: keys read in by the first poll are taken one per item.
TEST(ListingScanner, EscAtThePollShowsTheInformationPageThenQuits) {
    for (const std::chrono::microseconds interval :
         {std::chrono::microseconds(0), std::chrono::microseconds(std::chrono::hours(1))}) {
        TempDrives drives;
        picturesFolder(drives);
        World world(drives, {"k"}, {"a", "b", "\x1b", "c"}, {"PICS"});
        ProgramState state;

        const StageOutcome next = scan(state, world.services, ScanPass::Regular, interval);

        EXPECT_EQ(std::get<Stage>(next), Stage::Quit) << interval.count();
        EXPECT_EQ(tableOf(state), (std::vector<std::string>{".", "..", "ARCH.V2"}));
        ASSERT_EQ(world.backend.atKeyWaits.size(), 1U);
        EXPECT_EQ(rowText(world.console.cells(), 2).substr(34, 10), "TAVRO V1.0");
        EXPECT_EQ(state.lastKey, "k");
        // Left open; the program closes it when it ends.
        EXPECT_TRUE(world.listing.isOpen());
        EXPECT_EQ(world.backend.keysLeft(), 1U) << "the key after Esc stays";
    }
}

// With the reads paced, a scan shorter than the interval reads the terminal at its first polled
// item and at its end: an Esc that arrives after the first read is still seen, once the whole
// folder is in the table, and a key typed ahead is still taken by the next polled item.
TEST(ListingScanner, PacedReadsStillSeeAnEscThatArrivesDuringTheScan) {
    TempDrives drives;
    picturesFolder(drives);
    World world(drives, {"k"}, {"a"}, {"PICS"});
    world.backend.typeAfterReads(1, "\x1b");
    ProgramState state;

    const StageOutcome next = scan(state, world.services, ScanPass::Regular, std::chrono::hours(1));

    EXPECT_EQ(std::get<Stage>(next), Stage::Quit);
    EXPECT_EQ(state.entries.count, 8);
    EXPECT_EQ(world.backend.terminalReads(), 2);
    ASSERT_EQ(world.backend.atKeyWaits.size(), 1U);
    EXPECT_EQ(rowText(world.console.cells(), 2).substr(34, 10), "TAVRO V1.0");
}

// The terminal is read at least once a millisecond of scan time: with each polled item taking
// 200 microseconds or more, an Esc that arrives just after the first read ends a scan of 60
// pictures within a few items, not at its end. Slower items only bring the reads closer.
TEST(ListingScanner, EscArrivingDuringALongScanIsSeenWithinAMillisecond) {
    struct SlowItems : testing::SnapshotBackend {
        using testing::SnapshotBackend::SnapshotBackend;
        std::string pollKey() override {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return testing::SnapshotBackend::pollKey();
        }
        std::string heldKey() override {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return testing::SnapshotBackend::heldKey();
        }
    };
    TempDrives drives;
    for (int number = 10; number < 70; ++number) {
        drives.file('C', "PICS/P" + std::to_string(number) + ".RLE", "x");
    }
    SlowItems backend({"k"});
    backend.typeAfterReads(1, "\x1b");
    Console console(backend);
    CommandShell shell(drives.table({"PICS"}), console);
    ListingFile listing(shell);
    Services services{console, shell, listing};
    ProgramState state;

    EXPECT_EQ(std::get<Stage>(scan(state, services, ScanPass::Regular)), Stage::Quit);
    // ".", ".." and the pictures entered before the Esc was read: 62 if it waited for the end.
    EXPECT_LT(state.entries.count, 20);
    EXPECT_GE(backend.terminalReads(), 2);
}

// Drive D is current but its folder has gone, so its listing names no directory.
struct UnreadableCurrentDrive {
    UnreadableCurrentDrive() {
        drives.folder('C', "PICS");
        drives.folder('D', "GAMES");
    }
    void loseDriveD(World& world) {
        ASSERT_TRUE(world.shell.run("d:").value() == CommandOutcome::Done);
        std::filesystem::remove_all(drives.root('D'));
    }
    TempDrives drives;
};

TEST(ListingScanner, ListingWithoutDirectoryLineSwitchesToDriveC) {
    UnreadableCurrentDrive setup;
    World world(setup.drives, {});
    setup.loseDriveD(world);
    ProgramState state;

    EXPECT_EQ(std::get<Stage>(scan(state, world.services, ScanPass::Regular)), Stage::Scan);
    EXPECT_EQ(state.currentPath, "");
    EXPECT_EQ(world.shell.drives().currentLetter(), 'C');
    EXPECT_FALSE(world.listing.isOpen());

    EXPECT_EQ(std::get<Stage>(scan(state, world.services, ScanPass::AfterSwitchToDriveC)),
              Stage::Redraw);
    EXPECT_EQ(state.currentPath, "C:\\");
}

TEST(ListingScanner, NoDirectoryLineRightAfterTheSwitchEndsWithTheReport) {
    UnreadableCurrentDrive setup;
    World world(setup.drives, {});
    setup.loseDriveD(world);
    ProgramState state;

    const StageOutcome next = scan(state, world.services, ScanPass::AfterSwitchToDriveC);

    const Ending& ending = std::get<Ending>(next);
    ASSERT_TRUE(ending.failure);
    EXPECT_EQ(ending.failure->message, messages::kDriveCUnreadable);
    EXPECT_FALSE(ending.failure->hostDetail.empty());
    EXPECT_FALSE(world.listing.isOpen());
}

}  // namespace
}  // namespace tavro
