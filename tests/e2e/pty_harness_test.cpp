// SPDX-License-Identifier: MIT
// The harness's own checks: what it reports as a change on the drive, and how it waits.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "e2e/demo_root.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using demo_root::kPressAnyKey;
using demo_root::onDrive;
using demo_root::rootBrowserShown;

// The harness's own check: a change anywhere but the two files the program owns is a failure.

struct ChangeCase {
    const char* name;
    // Changes made by the case while the program shows the browser.
    std::function<void(const std::filesystem::path& drive, const std::filesystem::path& outside)>
        change;
    // Text that the one expected failure names; nullptr when no failure is expected.
    const char* reported;
    bool declaredByCase = false;
    bool endsThroughDestructor = false;
};

void PrintTo(const ChangeCase& changeCase, std::ostream* out) {
    *out << changeCase.name;
}

class DriveCheck : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(DriveCheck, ReportsEachChangeOutsideTheProgramsTwoFiles) {
    const ChangeCase& changeCase = GetParam();
    DemoDrive drive;
    TemporaryFolder outside;
    writeFile(outside.path() / "KEEP.TXT", "outside");
    ::testing::TestPartResultArray failures;
    bool browserWasShown = false;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        LaunchOptions options = onDrive(drive.root());
        options.watchedFolders.push_back(outside.path());
        if (changeCase.declaredByCase) {
            options.expectedChanges.push_back(drive.root() / "PICS");
        }
        PtySession session(options);
        browserWasShown = session.waitFor([&] { return rootBrowserShown(session); });
        changeCase.change(drive.root(), outside.path());
        if (!changeCase.endsThroughDestructor) {
            session.pressFunctionKey(3);
            session.waitForText(18, 30, kPressAnyKey);
            session.typeCharacter('x');
            session.waitExit();
        }
    }
    ASSERT_TRUE(browserWasShown);
    if (changeCase.reported == nullptr) {
        EXPECT_EQ(failures.size(), 0);
        for (int index = 0; index < failures.size(); ++index) {
            ADD_FAILURE() << failures.GetTestPartResult(index).message();
        }
        return;
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_NE(message.find(changeCase.reported), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DriveCheck,
    ::testing::Values(
        ChangeCase{"PictureRewritten",
                   [](const auto& drive, const auto&) { writeFile(drive / "PICS/OCEAN.RLE", "x"); },
                   "PICS/OCEAN.RLE: file"},
        ChangeCase{"FileAddedBelow",
                   [](const auto& drive, const auto&) { writeFile(drive / "PICS/NEW.RLE", "x"); },
                   "PICS/NEW.RLE: absent -> file", false, true},
        ChangeCase{
            "FolderRemoved",
            [](const auto& drive, const auto&) { std::filesystem::remove_all(drive / "PICS"); },
            "PICS: folder, mode"},
        ChangeCase{"ModeChanged",
                   [](const auto& drive, const auto&) {
                       std::filesystem::permissions(drive / "WINDOWS/WIN.COM",
                                                    std::filesystem::perms::owner_read);
                   },
                   "WINDOWS/WIN.COM"},
        ChangeCase{"OutsideFileChanged",
                   [](const auto&, const auto& outside) { writeFile(outside / "KEEP.TXT", "y"); },
                   "KEEP.TXT"},
        ChangeCase{"ListingFileElsewhere",
                   [](const auto& drive, const auto&) { writeFile(drive / "PICS/FILES.DAT", "x"); },
                   "PICS/FILES.DAT"},
        ChangeCase{"ProgramsOwnFilesInAnyCase",
                   [](const auto& drive, const auto&) {
                       writeFile(drive / "files.dat", "x");
                       writeFile(drive / "WINDOWS/win2.com", "x");
                   },
                   nullptr},
        ChangeCase{
            "DeclaredByTheCase",
            [](const auto& drive, const auto&) { std::filesystem::remove_all(drive / "PICS"); },
            nullptr, true, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The harness's own wait: a condition that comes true while the program writes nothing, such
// as its being stopped, is looked at again without waiting for output that never comes. Here
// the program rests at its key wait and the condition holds from its fifth look on.
TEST(PtyWait, ConditionIsLookedAtAgainWhileTheProgramIsSilent) {
    DemoDrive drive;
    PtySession session(onDrive(drive.root()));
    ASSERT_TRUE(session.waitFor([&] { return rootBrowserShown(session); }));
    session.drainOutput();
    int looks = 0;
    EXPECT_TRUE(session.waitFor([&] { return ++looks >= 5; }, std::chrono::seconds(2)));
}

}  // namespace
}  // namespace tavro::e2e
