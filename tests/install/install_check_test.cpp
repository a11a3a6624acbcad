// SPDX-License-Identifier: MIT
#include "install/install_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/screen_snapshots.hpp"
#include "support/temp_drives.hpp"

namespace tavro {
namespace {

using testing::ColourPicture;
using testing::screenOf;
using testing::TempDrives;
using testing::World;

// Expected text of the closing prompt row: 29 spaces, then the prompt in columns 29 to 43 counted
// from 0. Both failure screens below put it at index 17.
const std::string kPressAnyKey = std::string(29, ' ') + "<PRESS ANY KEY>";

// The world gets no keys, so the check has to finish without asking for one. The drive it finds
// unasked is stored as a small "c", while a typed letter keeps its case.
TEST(InstallCheck, CompleteInstallationOnDriveCShowsNothing) {
    TempDrives drives;
    drives.windows('C');
    World world(drives, {});
    ProgramState state;

    EXPECT_FALSE(installCheck(state, world.services));

    EXPECT_EQ(state.windowsDrive, "c");
    EXPECT_EQ(world.backend.beeps(), 0);
    // Flushed before the comparison, so that text written but not yet presented would count
    // against the empty screen.
    world.console.flush();
    EXPECT_EQ(screenText(world.backend.presented()), screenOf({}));
}

// One way to damage a full installation on drive C, with the lines the check must then print, in
// order. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct MissingCase {
    const char* name;
    std::function<void(TempDrives&)> remove;
    std::vector<std::string> lines;  // from row 3
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages; without
// it a failing case would appear as raw bytes.
void PrintTo(const MissingCase& missingCase, std::ostream* out) {
    *out << missingCase.name;
}

class InstallCheckFailureScreen : public ::testing::TestWithParam<MissingCase> {};

TEST_P(InstallCheckFailureScreen, ListsWhatIsMissingThenEnds) {
    const MissingCase& c = GetParam();
    TempDrives drives;
    drives.windows('C');
    c.remove(drives);
    // The one key answers the closing prompt, the only wait this path may make.
    World world(drives, {"x"});
    ProgramState state;

    const std::optional<Ending> ending = installCheck(state, world.services);

    // Asserted, not expected, because the next lines dereference the optional.
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitStatus, 0);
    EXPECT_FALSE(ending->failure);
    // The drive is left unset although C was examined: only a complete installation fills it in.
    EXPECT_EQ(state.windowsDrive, "");
    EXPECT_EQ(world.backend.beeps(), 1);
    std::vector<std::string> rows{"FATAL ERROR : Files Missing!!", ""};
    rows.insert(rows.end(), c.lines.begin(), c.lines.end());
    // Pads with blank rows so that the key prompt lands at index 17 however many lines are listed.
    // With one missing file, 3 rows grow by 14; with four lines, 6 grow by 11. More than 15 lines
    // would be cut off here.
    rows.resize(17);
    rows.push_back(kPressAnyKey);
    ASSERT_EQ(world.backend.atKeyWaits.size(), 1U);
    EXPECT_EQ(world.backend.atKeyWaits[0].text, screenOf(rows));
    // Nothing here sets a colour: the start-up light grey on black throughout.
    EXPECT_EQ(world.backend.atKeyWaits[0].colors, ColourPicture(7, 0).text());
}

// Takes a path relative to the root of C and removes a file or a whole folder. A path that does
// not exist removes nothing and raises no error, so a misspelt one shows up only as a screen
// mismatch.
void removeFile(TempDrives& drives, const std::string& path) {
    std::filesystem::remove_all(drives.root('C') / path);
}

// The listed lines need not match what was removed: without WIN.COM, the two SYSTEM files are
// reported as needed although they are still on the drive.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallCheckFailureScreen,
    ::testing::Values(
        MissingCase{"win_com_missing_skips_the_system_listing",
                    [](TempDrives& d) { removeFile(d, "WINDOWS/WIN.COM"); },
                    {"NEED : WIN.COM in the c:\\WINDOWS  Directory",
                     "NEED : WIN.CNF in the c:\\WINDOWS\\SYSTEM  Directory",
                     "NEED : VGALOGO.LGO in the c:\\WINDOWS\\SYSTEM  Directory"}},
        MissingCase{
            "system_missing",
            [](TempDrives& d) { removeFile(d, "WINDOWS/SYSTEM"); },
            {"CANT FIND [SYSTEM] DIRECTORY", "NEED : WIN.CNF in the c:\\WINDOWS\\SYSTEM  Directory",
             "NEED : VGALOGO.LGO in the c:\\WINDOWS\\SYSTEM  Directory"}},
        MissingCase{"everything_in_windows_missing",
                    [](TempDrives& d) {
                        removeFile(d, "WINDOWS/SYSTEM");
                        removeFile(d, "WINDOWS/WIN.COM");
                    },
                    {"NEED : WIN.COM in the c:\\WINDOWS  Directory", "CANT FIND [SYSTEM] DIRECTORY",
                     "NEED : WIN.CNF in the c:\\WINDOWS\\SYSTEM  Directory",
                     "NEED : VGALOGO.LGO in the c:\\WINDOWS\\SYSTEM  Directory"}},
        // The name test takes the whole name and extension columns: WIN.INI is no WIN.COM.
        MissingCase{"win_ini_does_not_pass_for_win_com",
                    [](TempDrives& d) {
                        removeFile(d, "WINDOWS/WIN.COM");
                        d.file('C', "WINDOWS/WIN.INI", "[windows]");
                    },
                    {"NEED : WIN.COM in the c:\\WINDOWS  Directory",
                     "NEED : WIN.CNF in the c:\\WINDOWS\\SYSTEM  Directory",
                     "NEED : VGALOGO.LGO in the c:\\WINDOWS\\SYSTEM  Directory"}},
        MissingCase{"only_vgalogo_missing",
                    [](TempDrives& d) { removeFile(d, "WINDOWS/SYSTEM/VGALOGO.LGO"); },
                    {"NEED : VGALOGO.LGO in the c:\\WINDOWS\\SYSTEM  Directory"}},
        MissingCase{"only_win_cnf_missing",
                    [](TempDrives& d) { removeFile(d, "WINDOWS/SYSTEM/WIN.CNF"); },
                    {"NEED : WIN.CNF in the c:\\WINDOWS\\SYSTEM  Directory"}},
        // Any item that begins with SYSTEM passes the folder test; the folder's listing then
        // finds neither piece.
        MissingCase{"a_system_ini_file_passes_for_the_folder",
                    [](TempDrives& d) {
                        removeFile(d, "WINDOWS/SYSTEM");
                        d.file('C', "WINDOWS/SYSTEM.INI", "[boot]");
                    },
                    {"NEED : WIN.CNF in the c:\\WINDOWS\\SYSTEM  Directory",
                     "NEED : VGALOGO.LGO in the c:\\WINDOWS\\SYSTEM  Directory"}}),
    [](const auto& param) { return std::string(param.param.name); });

const std::string kDrivePrompt = "ENTER DRIVE WHERE WINDOWS 3.1 IS LOCATED ?";

// Keys typed at the drive prompt and the outcome. Each key answers one prompt, so `prompts` counts
// the keys up to and including the one that ends the asking.
struct PromptCase {
    const char* name;
    std::vector<std::string> keys;
    std::string windowsDrive;  // empty: the check ends at the quit prompt
    int prompts;
};

void PrintTo(const PromptCase& promptCase, std::ostream* out) {
    *out << promptCase.name;
}

class InstallCheckDrivePrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(InstallCheckDrivePrompt, RefusesNonLettersAndExaminesTheTypedDrive) {
    const PromptCase& c = GetParam();
    TempDrives drives;
    // Drive C exists but has no WINDOWS folder, which leads to the drive prompt instead of the
    // list of missing files.
    drives.folder('C', "PICS");
    drives.windows('D');
    std::vector<std::string> keys = c.keys;
    // Cases that end on a found drive leave this key unused.
    keys.push_back("end");  // closes the quit prompt after Esc
    World world(drives, keys);
    ProgramState state;

    const std::optional<Ending> ending = installCheck(state, world.services);

    EXPECT_EQ(state.windowsDrive, c.windowsDrive);
    // One beep for each drive prompt and none for the closing one: the Esc case has 2 beeps but 3
    // waits.
    EXPECT_EQ(world.backend.beeps(), c.prompts);
    if (c.windowsDrive.empty()) {
        ASSERT_TRUE(ending);
        EXPECT_EQ(ending->exitStatus, 0);
        // Esc leads straight to the closing prompt, written over the drive prompt.
        ASSERT_EQ(world.backend.atKeyWaits.size(), static_cast<std::size_t>(c.prompts) + 1);
        std::vector<std::string> rows{kDrivePrompt};
        rows.resize(17);
        rows.push_back(kPressAnyKey);
        EXPECT_EQ(world.backend.atKeyWaits.back().text, screenOf(rows));
    } else {
        EXPECT_FALSE(ending);
        // A complete installation on the typed drive ends the check with no further key wait.
        ASSERT_EQ(world.backend.atKeyWaits.size(), static_cast<std::size_t>(c.prompts));
    }
    // Every prompt stood alone on a cleared screen.
    for (std::size_t wait = 0; wait < static_cast<std::size_t>(c.prompts); ++wait) {
        EXPECT_EQ(world.backend.atKeyWaits[wait].text, screenOf({kDrivePrompt})) << wait;
    }
}

// The length is given because the text starts with a null byte; built from the pointer alone, the
// string would be empty.
const std::string kF1("\0;", 2);
const std::string kUp("\0H", 2);

// "[" follows "Z" and "`" precedes "a" in ASCII, so they probe the edges of the letter test. "q"
// is a letter but leads to no installation, so the prompt returns, and "D" answers the seventh.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallCheckDrivePrompt,
    ::testing::Values(PromptCase{"refused_keys_then_a_drive_without_folder_then_capital_d",
                                 {"1", kF1, kUp, "[", "`", "q", "D"},
                                 "D",
                                 7},
                      PromptCase{"small_letter_kept_as_typed", {"d"}, "d", 1},
                      PromptCase{"esc_ends_without_the_information_page", {"5", "\x1b"}, "", 2}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavro
