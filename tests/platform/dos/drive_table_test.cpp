// SPDX-License-Identifier: MIT
#include "platform/dos/drive_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/shell_fixture.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Builds drive tables from a map of variables and a start folder, so the process's real
// environment is not touched. The lookup passed to DriveTable::fromEnvironment gives no value for
// a name missing from the map, which is how a variable counts as unset. The tests then check each
// drive's root and current directory.
class DriveTableTest : public testing::ShellFixture {
  protected:
    DriveTable fromVariables(const std::map<std::string, std::string>& variables,
                             const fs::path& start) {
        return DriveTable::fromEnvironment(
            [&variables](const std::string& name) -> std::optional<std::string> {
                const auto found = variables.find(name);
                return found == variables.end() ? std::nullopt
                                                : std::optional<std::string>(found->second);
            },
            start);
    }
};

TEST_F(DriveTableTest, DriveCIsTheStartFolderWhenUnset) {
    const fs::path start = folder("work");
    const DriveTable drives = fromVariables({}, start);
    ASSERT_NE(drives.drive('C'), nullptr);
    EXPECT_EQ(drives.drive('C')->root, fs::canonical(start));
    EXPECT_TRUE(drives.drive('C')->currentDirectory.empty());
    EXPECT_EQ(drives.drive('D'), nullptr);
    EXPECT_EQ(drives.currentLetter(), 'C');
}

TEST_F(DriveTableTest, DriveCStartsInTheStartFolderWhenInside) {
    folder("c/PICS/OLD");
    folder("d");
    // The start folder lies two levels below the root of C, so those two names become its current
    // directory. "d" is looked up as c/PICS/OLD/d, which does not exist, although base() has a
    // folder d.
    const DriveTable drives = fromVariables({{"TAVRO_DRIVE_C", (base() / "c").string()},
                                             {"TAVRO_DRIVE_D", "d"},
                                             {"TAVRO_DRIVE_E", (base() / "missing").string()}},
                                            base() / "c" / "PICS" / "OLD");
    ASSERT_NE(drives.drive('c'), nullptr);
    EXPECT_EQ(drives.drive('C')->currentDirectory, (std::vector<std::string>{"PICS", "OLD"}));
    // A relative folder counts from the start folder; a missing one is no drive at all.
    EXPECT_EQ(drives.drive('D'), nullptr);
    EXPECT_EQ(drives.drive('E'), nullptr);

    // With the root one level deeper only OLD remains. Three steps up from c/PICS/OLD reach
    // base(), so ../../../d now finds the folder.
    const DriveTable outside = fromVariables(
        {{"TAVRO_DRIVE_C", (base() / "c" / "PICS").string()}, {"TAVRO_DRIVE_D", "../../../d"}},
        base() / "c" / "PICS" / "OLD");
    EXPECT_EQ(outside.drive('C')->currentDirectory, std::vector<std::string>{"OLD"});
    ASSERT_NE(outside.drive('d'), nullptr);
    EXPECT_EQ(outside.drive('D')->root, fs::canonical(base() / "d"));
    EXPECT_TRUE(outside.drive('D')->currentDirectory.empty());

    // The start folder is outside the root of C, so the drive starts at its root.
    const DriveTable elsewhere =
        fromVariables({{"TAVRO_DRIVE_C", (base() / "d").string()}}, base() / "c");
    EXPECT_TRUE(elsewhere.drive('C')->currentDirectory.empty());
}

}  // namespace
}  // namespace tavro
