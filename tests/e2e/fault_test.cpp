// Faults from outside the program: full disks, read-only and vanishing folders, hostile links
// and names, signals and resizes. Every case runs the real binary; the harness checks after each
// one that nothing but the listing file and WIN2.COM changed.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/drive_fixture.hpp"
#include "e2e/pty_harness.hpp"
#include "platform/messages.hpp"

namespace tavro::e2e {
namespace {

constexpr std::string_view kTitle = "TAVRO V1.2";
constexpr std::string_view kPressAnyKey = "<PRESS ANY KEY>";

LaunchOptions onDrive(const std::filesystem::path& driveC) {
    LaunchOptions options;
    options.workingDirectory = driveC;
    options.environment["TAVRO_DRIVE_C"] = driveC.string();
    return options;
}

[[maybe_unused]] bool screenShows(const PtySession& session, std::string_view text) {
    return session.screenText().find(text) != std::string::npos;
}

// The browser of the demo drive's root is up: title, path line and the first entry.
bool rootBrowserShown(const PtySession& session) {
    return session.textAt(1, 32, kTitle.size()) == kTitle &&
           session.textAt(3, 15, 10) == "PATH = C:\\" && session.textAt(6, 5, 9) == "PICS<DIR>";
}

// ---------------------------------------------------------------------------------------------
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

}  // namespace
}  // namespace tavro::e2e
