// SPDX-License-Identifier: MIT
// Faults of the disk met by the command interpreter itself, where a terminal adds nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/drive_table.hpp"
#include "platform/dos/listing_file.hpp"
#include "support/shell_fixture.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListCommand = "dir > c:\\files.dat ";

class FaultCasesTest : public testing::ShellFixture {
  protected:
    // The listing's directory line.
    std::string directoryLine() {
        const std::string text = contents(base() / "c" / "FILES.DAT");
        const std::size_t start = text.find("\r\n");
        if (start == std::string::npos) {
            return "";
        }
        return text.substr(start + 2, text.find("\r\n", start + 2) - start - 2);
    }
};

// A folder link to its parent can be entered again and again, but the system follows at most
// 40 links in one path: there the link no longer resolves, so it is neither listed nor entered,
// and the folder reached stays usable.
TEST_F(FaultCasesTest, LinkLoopEndsWhereTheSystemStopsFollowingLinks) {
    shell();
    folder("c/PICS");
    fs::create_directory_symlink("..", base() / "c" / "PICS" / "UP");
    std::string dosPath = "C:\\";
    int entered = 0;
    for (; entered < 100 && run("cd PICS\\UP"); ++entered) {
        dosPath += entered == 0 ? "PICS\\UP" : "\\PICS\\UP";
    }
    EXPECT_EQ(entered, 40);
    EXPECT_EQ(screen(), messages::kInvalidDirectory);
    ASSERT_TRUE(run(kListCommand));
    EXPECT_EQ(directoryLine(), " Directory of " + dosPath);
    ASSERT_TRUE(run("cd PICS"));
    ASSERT_TRUE(run(kListCommand));
    EXPECT_EQ(directoryLine(), " Directory of " + dosPath + "\\PICS");
    EXPECT_EQ(contents(base() / "c" / "FILES.DAT").find("UP           <DIR>"), std::string::npos);
}

// A drive named for a folder that is not there, or is a file, is no drive; a listing that
// cannot be made on it says which folder it was.
TEST_F(FaultCasesTest, MissingDriveFolderIsNamedInTheFailure) {
    file("NOTAFOLDER", "a file");
    const std::map<std::string, std::string> environment = {
        {"TAVRO_DRIVE_C", (base() / "gone").string()},
        {"TAVRO_DRIVE_D", (base() / "NOTAFOLDER").string()},
    };
    DriveTable table = DriveTable::fromEnvironment(
        [&](const std::string& name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt
                                              : std::optional<std::string>(found->second);
        },
        base());
    EXPECT_EQ(table.drive('C'), nullptr);
    EXPECT_EQ(table.drive('D'), nullptr);
    shell_ = std::make_unique<CommandShell>(std::move(table), console_);

    EXPECT_FALSE(run(kListCommand));
    EXPECT_FALSE(run("d:"));
    EXPECT_EQ(screen(),
              std::string(messages::kInvalidDrive) + "\n" + std::string(messages::kInvalidDrive));
    ListingFile listing(*shell_);
    const Status opened = listing.open();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.failure().message, messages::kFileNotFound);
    EXPECT_NE(opened.failure().hostDetail.find("drive C, " + (base() / "gone").string() +
                                               ", is missing or not a folder"),
              std::string::npos)
        << opened.failure().hostDetail;
    const std::string reason = shell_->describeFile("d:\\x.txt");
    EXPECT_NE(reason.find((base() / "NOTAFOLDER").string()), std::string::npos) << reason;
    EXPECT_FALSE(fs::exists(base() / "gone"));
}

}  // namespace
}  // namespace tavro
