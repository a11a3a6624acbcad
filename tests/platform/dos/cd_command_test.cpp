// SPDX-License-Identifier: MIT
#include "platform/dos/command_shell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.hpp"
#include "support/listing_fixture.hpp"

namespace tavro {
namespace {

class CdCommandTest : public testing::ListingFixture {};

TEST_F(CdCommandTest, ChangingDirectory) {
    shell();
    folder("c/WINDOWS/SYSTEM");
    folder("c/My Folder");
    // A file with this name lets the test tell a name that exists but is no directory from one
    // that does not exist.
    file("c/WINDOWS/WIN.COM", "");

    // The steps share one shell and each starts where the one before ended, so a step put in
    // between changes what the later ones must expect.
    struct Step {
        const char* command;
        bool succeeds;
        const char* message;  // on the console afterwards, "" for none
        std::vector<std::string> directory;
    };
    // A failed step leaves the directory as it was, and going up from the root succeeds and stays
    // there. Names match in either case, by short name or with a space and no quotes, but the
    // directory is recorded as the folder is spelt: MYFOLD~1 gives My Folder.
    const Step steps[] = {
        {"cd windows", true, "", {"WINDOWS"}},
        {"cd SYSTEM", true, "", {"WINDOWS", "SYSTEM"}},
        {"cd ..", true, "", {"WINDOWS"}},
        {"cd win.com", false, "Invalid directory", {"WINDOWS"}},
        {"cd nothing", false, "Invalid directory", {"WINDOWS"}},
        {"cd\\", true, "", {}},
        {"cd.", true, "", {}},
        {"cd ..", true, "", {}},
        {"cd MYFOLD~1", true, "", {"My Folder"}},
        {"cd \\", true, "", {}},
        {"cd my folder", true, "", {"My Folder"}},
        {"cd c:\\windows\\system", true, "", {"WINDOWS", "SYSTEM"}},
        {"cd", true, "C:\\WINDOWS\\SYSTEM", {"WINDOWS", "SYSTEM"}},
        {"cd ..\\..\\..\\..", true, "", {}},
    };
    for (const Step& step : steps) {
        // Clearing first makes the screen hold this step's message alone.
        console_.clearScreen();
        EXPECT_EQ(run(step.command), step.succeeds) << step.command;
        EXPECT_EQ(screen(), step.message) << step.command;
        EXPECT_EQ(currentDirectory('C'), step.directory) << step.command;
    }
}

TEST_F(CdCommandTest, EachDriveKeepsItsOwnDirectory) {
    shell({{'C', "c"}, {'D', "d"}});
    folder("c/PICS");
    folder("d/GAMES");
    ASSERT_TRUE(run("cd pics"));
    ASSERT_TRUE(run("d:"));
    EXPECT_EQ(shell_->drives().currentLetter(), 'D');
    ASSERT_TRUE(run("cd GAMES"));
    ASSERT_TRUE(run("C:"));
    EXPECT_EQ(shell_->drives().currentLetter(), 'C');
    // Naming another drive changes that drive's directory and not the current drive: D leaves
    // GAMES for its root while C stays in PICS.
    ASSERT_TRUE(run("cd d:\\"));
    EXPECT_EQ(currentDirectory('C'), std::vector<std::string>{"PICS"});
    EXPECT_TRUE(currentDirectory('D').empty());

    // No drive Q was set up, so the switch fails and C remains current.
    EXPECT_FALSE(run("q:"));
    EXPECT_EQ(screen(), messages::kInvalidDrive);
    EXPECT_EQ(shell_->drives().currentLetter(), 'C');
}

}  // namespace
}  // namespace tavro
