#include "platform/dos/command_shell.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "platform/dos/listing_file.hpp"
#include "support/shell_fixture.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::utcTime;

constexpr std::string_view kListCommand = "dir > c:\\files.dat ";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF: " << text.substr(start);
        if (end == std::string::npos) {
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return result;
}

class CommandShellTest : public testing::ShellFixture {
  protected:
    // The listing file's lines without the free-space line, which depends on the disk.
    std::vector<std::string> listing() {
        std::vector<std::string> result = lines(contents(base() / "c" / "FILES.DAT"));
        EXPECT_FALSE(result.empty());
        if (!result.empty()) {
            EXPECT_TRUE(std::regex_match(result.back(), std::regex(" *[0-9][0-9,]* bytes free")))
                << result.back();
            EXPECT_EQ(result.back().size(), 43U);
            result.pop_back();
        }
        return result;
    }
    std::string directoryLine() {
        const std::vector<std::string> all = lines(contents(base() / "c" / "FILES.DAT"));
        return all.size() > 1 ? all[1] : "";
    }
    const std::vector<std::string>& currentDirectory(char letter) {
        return shell_->drives().drive(letter)->currentDirectory;
    }
};

TEST_F(CommandShellTest, GoldenListingOfTheRoot) {
    shell();
    file("c/COMMAND.COM", std::string(54645, 'x'), utcTime(1994, 5, 31, 6, 22));
    file("c/autoexec.bat", "@echo off\r\n", utcTime(1994, 6, 1, 0, 0));
    file("c/My Long Picture.rle", "0123456789", utcTime(2003, 11, 20, 13, 5));
    file("c/.hidden", "never listed");
    file("c/DOS/EDIT.COM", "e");
    folder("c/DOS", utcTime(1994, 3, 15, 9, 20));
    folder("c/pics", utcTime(2024, 2, 29, 23, 59));

    ASSERT_TRUE(run(kListCommand));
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

TEST_F(CommandShellTest, SubfolderListingStartsWithDotEntriesInTheFolderTime) {
    shell();
    file("c/PICS/SUNSET.RLE", "abc", utcTime(1995, 1, 1, 10, 0));
    folder("c/PICS/OLD", utcTime(1995, 1, 2, 10, 0));
    folder("c/PICS", utcTime(1995, 1, 3, 15, 30));
    ASSERT_TRUE(run("cd PICS"));
    ASSERT_TRUE(run(kListCommand));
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

struct DirFormCase {
    const char* name;
    std::vector<std::string> before;
    std::string command;
    std::string directoryLine;
};

void PrintTo(const DirFormCase& dirFormCase, std::ostream* out) {
    *out << dirFormCase.name;
}

class DirForms : public CommandShellTest, public ::testing::WithParamInterface<DirFormCase> {};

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

TEST_F(CommandShellTest, DirOfOneFileListsJustThatFile) {
    shell();
    file("c/WINDOWS/WIN.COM", "12345", utcTime(1994, 5, 31, 6, 22));
    file("c/WINDOWS/OTHER.COM", "1");
    ASSERT_TRUE(run("dir c:\\windows\\win.com > c:\\files.dat "));
    EXPECT_EQ(listing(), (std::vector<std::string>{
                             " Volume in drive C has no label",
                             " Directory of C:\\WINDOWS",
                             "",
                             "WIN      COM             5 05-31-94   6:22a",
                             "        1 file(s)              5 bytes",
                         }));
}

TEST_F(CommandShellTest, DirWithoutRedirectionPrintsAtTheCursor) {
    shell();
    folder("c/DOS");
    console_.moveTo(5, 1);
    ASSERT_TRUE(run("dir"));
    EXPECT_EQ(rowText(console_.cells(), 5).substr(0, 31), " Volume in drive C has no label");
    EXPECT_EQ(rowText(console_.cells(), 8).substr(0, 18), "DOS          <DIR>");
    EXPECT_EQ(console_.cursorRow(), 11);
    EXPECT_EQ(console_.cursorColumn(), 1);
}

TEST_F(CommandShellTest, MissingPathWritesTheHeaderAndSaysFileNotFound) {
    shell();
    file("c/FILES.DAT", "stale listing");
    EXPECT_FALSE(run("dir c:\\nowhere > c:\\files.dat "));
    EXPECT_EQ(
        lines(contents(base() / "c" / "FILES.DAT")),
        (std::vector<std::string>{" Volume in drive C has no label", " Directory of C:\\", ""}));
    EXPECT_EQ(screen(), messages::kFileNotFound);
}

TEST_F(CommandShellTest, MissingDriveLeavesAnEmptyListing) {
    shell();
    file("c/FILES.DAT", "stale listing");
    EXPECT_FALSE(run("dir q:\\ > c:\\files.dat "));
    EXPECT_EQ(contents(base() / "c" / "FILES.DAT"), "");
    EXPECT_EQ(screen(), messages::kInvalidDrive);
}

TEST_F(CommandShellTest, ChangingDirectory) {
    shell();
    folder("c/WINDOWS/SYSTEM");
    folder("c/My Folder");
    file("c/WINDOWS/WIN.COM", "");

    struct Step {
        const char* command;
        bool succeeds;
        const char* message;  // on the console afterwards, "" for none
        std::vector<std::string> directory;
    };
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
        console_.clearScreen();
        EXPECT_EQ(run(step.command), step.succeeds) << step.command;
        EXPECT_EQ(screen(), step.message) << step.command;
        EXPECT_EQ(currentDirectory('C'), step.directory) << step.command;
    }
}

TEST_F(CommandShellTest, EachDriveKeepsItsOwnDirectory) {
    shell({{'C', "c"}, {'D', "d"}});
    folder("c/PICS");
    folder("d/GAMES");
    ASSERT_TRUE(run("cd pics"));
    ASSERT_TRUE(run("d:"));
    EXPECT_EQ(shell_->drives().currentLetter(), 'D');
    ASSERT_TRUE(run("cd GAMES"));
    ASSERT_TRUE(run("C:"));
    EXPECT_EQ(shell_->drives().currentLetter(), 'C');
    ASSERT_TRUE(run("cd d:\\"));
    EXPECT_EQ(currentDirectory('C'), std::vector<std::string>{"PICS"});
    EXPECT_TRUE(currentDirectory('D').empty());

    EXPECT_FALSE(run("q:"));
    EXPECT_EQ(screen(), messages::kInvalidDrive);
    EXPECT_EQ(shell_->drives().currentLetter(), 'C');
}

TEST_F(CommandShellTest, UnknownCommandsAndLineLength) {
    shell();
    EXPECT_FALSE(run("format c:"));
    EXPECT_FALSE(run("c:\\windows"));
    EXPECT_EQ(screen(),
              std::string(messages::kBadCommand) + "\n" + std::string(messages::kBadCommand));
    EXPECT_TRUE(run(""));

    const std::string longest = "cd " + std::string(121, 'x');
    ASSERT_EQ(longest.size(), 124U);
    EXPECT_FALSE(run(longest));  // an ordinary "Invalid directory"
    const Expected<CommandOutcome> tooLong = shell_->run(longest + " ");
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.failure().message, messages::kIllegalFunctionCall);
    EXPECT_FALSE(tooLong.failure().hostDetail.empty());
}

TEST_F(CommandShellTest, RedirectionReplacesALinkInsteadOfWritingThroughIt) {
    shell();
    const fs::path outside = file("outside.txt", "keep me");
    fs::create_symlink(outside, base() / "c" / "FILES.DAT");
    ASSERT_TRUE(run(kListCommand));
    EXPECT_EQ(contents(outside), "keep me");
    EXPECT_FALSE(fs::is_symlink(base() / "c" / "FILES.DAT"));
    EXPECT_EQ(directoryLine(), " Directory of C:\\");
}

// ">>" reads the old text through the walk too: a link that leaves the drive gives no old text,
// so nothing from outside reaches the file, and the outside file stays.
TEST_F(CommandShellTest, AppendingNeverReadsThroughAnEscapingLink) {
    shell();
    const fs::path outside = file("outside.txt", "SECRET\r\n");
    fs::create_symlink(outside, base() / "c" / "LOG.TXT");
    ASSERT_TRUE(run("cd >> c:\\log.txt"));
    EXPECT_EQ(contents(base() / "c" / "LOG.TXT"), "C:\\\r\n");
    EXPECT_FALSE(fs::is_symlink(base() / "c" / "LOG.TXT"));
    EXPECT_EQ(contents(outside), "SECRET\r\n");
}

TEST_F(CommandShellTest, ExistingListingIsReplacedUnderItsOwnHostName) {
    shell();
    file("c/files.dat", "old");
    ASSERT_TRUE(run(kListCommand));
    EXPECT_EQ(directoryLine(), "");  // nothing was written under the upper-case name
    EXPECT_FALSE(fs::exists(base() / "c" / "FILES.DAT") &&
                 !fs::equivalent(base() / "c" / "FILES.DAT", base() / "c" / "files.dat"));
    EXPECT_EQ(lines(contents(base() / "c" / "files.dat")).at(1), " Directory of C:\\");
}

TEST_F(CommandShellTest, DoubleArrowAppendsToTheTarget) {
    shell();
    file("c/LOG.TXT", "before\r\n");
    ASSERT_TRUE(run("cd >> c:\\log.txt"));
    ASSERT_TRUE(run("cd>>c:\\log.txt"));
    EXPECT_EQ(contents(base() / "c" / "LOG.TXT"), "before\r\nC:\\\r\nC:\\\r\n");
}

TEST_F(CommandShellTest, FailedRedirectionIsNotReadAsAFreshListing) {
    shell();
    const fs::path stale = file("c/FILES.DAT", "stale");
    // In a child: the file size limit makes the listing fail to write, even for root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = 40;
        setrlimit(RLIMIT_FSIZE, &limit);
        const Expected<CommandOutcome> listed = shell_->run(kListCommand);
        if (!listed.ok() || *listed != CommandOutcome::Refused) {
            _exit(1);
        }
        if (screen() != messages::kInsufficientDiskSpace || contents(stale) != "stale") {
            _exit(2);
        }
        ListingFile listing(*shell_);
        const Status opened = listing.open();
        if (opened.ok() || opened.failure().message != messages::kFileNotFound ||
            opened.failure().hostDetail.find(stale.string()) == std::string::npos) {
            _exit(3);
        }
        // Once a listing is written again, it is read again.
        limit.rlim_cur = unlimited;
        setrlimit(RLIMIT_FSIZE, &limit);
        const Expected<CommandOutcome> again = shell_->run(kListCommand);
        _exit(again.ok() && *again == CommandOutcome::Done && listing.open().ok() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CommandShellTest, LinksCountOnlyWhenTheyStayInsideTheDrive) {
    shell();
    folder("outside/SECRET");
    file("outside/PASSWD", "secret");
    folder("c/REAL/DEEP");
    file("c/REAL/FILE.TXT", "inside");
    fs::create_directory_symlink(base() / "outside", base() / "c" / "OUTDIR");
    fs::create_symlink(base() / "outside" / "PASSWD", base() / "c" / "OUTFILE");
    fs::create_directory_symlink("REAL", base() / "c" / "INDIR");
    fs::create_symlink("REAL/FILE.TXT", base() / "c" / "INFILE");
    fs::create_symlink("NOWHERE", base() / "c" / "DANGLING");
    fs::create_symlink("LOOPB", base() / "c" / "LOOPA");
    fs::create_symlink("LOOPA", base() / "c" / "LOOPB");
    fs::create_directory_symlink("..", base() / "c" / "REAL" / "UP");  // back to the root
    fs::create_directory_symlink("../..", base() / "c" / "REAL" / "ESCAPE");

    ASSERT_TRUE(run(kListCommand));
    std::vector<std::string> names;
    for (const std::string& line : listing()) {
        names.push_back(line.substr(0, 12));
    }
    EXPECT_EQ(names, (std::vector<std::string>{" Volume in d", " Directory o", "", "INDIR       ",
                                               "REAL        ", "INFILE      ", "        3 fi"}));
    EXPECT_FALSE(run("cd OUTDIR"));
    EXPECT_FALSE(run("cd real\\escape"));
    EXPECT_FALSE(run("cd LOOPA"));
    EXPECT_TRUE(currentDirectory('C').empty());
    EXPECT_TRUE(run("cd INDIR\\UP\\REAL\\DEEP"));
    EXPECT_EQ(currentDirectory('C'), (std::vector<std::string>{"INDIR", "UP", "REAL", "DEEP"}));
    EXPECT_FALSE(run("dir c:\\outdir\\secret > c:\\files.dat "));
    EXPECT_EQ(directoryLine(), " Directory of C:\\");
}

TEST_F(CommandShellTest, DotDotNeverLeavesTheDrive) {
    shell();
    file("SIBLING.TXT", "beside the drive");
    EXPECT_TRUE(run("cd .."));
    EXPECT_TRUE(run("dir ..\\..\\.. > c:\\files.dat "));
    EXPECT_EQ(directoryLine(), " Directory of C:\\");
    EXPECT_FALSE(run("dir ..\\sibling.txt > c:\\files.dat "));
    EXPECT_TRUE(currentDirectory('C').empty());
}

TEST_F(CommandShellTest, HostileFolderNameIsOnlyEverAName) {
    shell();
    const std::string hostile = "x;touch CANARY";
    folder("c/" + hostile);
    file("c/" + hostile + "/INNER.RLE", "picture");
    ASSERT_TRUE(run(kListCommand));
    EXPECT_EQ(listing().at(3).substr(0, 18), "X_TOUC~1     <DIR>");
    ASSERT_TRUE(run("cd X_TOUC~1"));
    EXPECT_EQ(currentDirectory('C'), std::vector<std::string>{hostile});
    ASSERT_TRUE(run(kListCommand));
    EXPECT_EQ(directoryLine(), " Directory of C:\\X_TOUC~1");
    EXPECT_FALSE(run("cd ..;touch CANARY"));
    EXPECT_FALSE(run("x;touch CANARY"));

    for (const fs::path& place : {base(), fs::current_path()}) {
        for (const auto& entry : fs::recursive_directory_iterator(place)) {
            EXPECT_NE(entry.path().filename(), "CANARY") << entry.path();
        }
    }
}

TEST_F(CommandShellTest, DeletedCurrentFolderFallsBackToWhatIsLeft) {
    shell();
    folder("c/PICS/OLD");
    ASSERT_TRUE(run("cd pics\\old"));
    fs::remove_all(base() / "c" / "PICS");
    EXPECT_TRUE(run(kListCommand));
    EXPECT_EQ(directoryLine(), " Directory of C:\\");
    EXPECT_TRUE(currentDirectory('C').empty());
}

// Descriptors of this process on files that have been removed from their folder.
int heldRemovedFiles(const std::string& name) {
    int held = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.find(name + " (deleted)") != std::string::npos) {
            ++held;
        }
    }
    return held;
}

// The listing that a new one replaces is held until the console has shown its next screen: the
// kernel frees a removed file's pages when its last descriptor closes, which for a large
// listing takes milliseconds that the next frame should not wait for. One is held at most.
TEST_F(CommandShellTest, AReplacedListingIsLetGoAtTheNextKeyWait) {
    shell();
    ASSERT_TRUE(run("dir > c:\\files.dat "));
    EXPECT_EQ(heldRemovedFiles("FILES.DAT"), 0);
    ASSERT_TRUE(run("dir > c:\\files.dat "));
    EXPECT_EQ(heldRemovedFiles("FILES.DAT"), 1);
    ASSERT_TRUE(run("dir > c:\\files.dat "));
    EXPECT_EQ(heldRemovedFiles("FILES.DAT"), 1);

    backend_.pushKey("x");
    EXPECT_EQ(console_.waitKey(), "x");
    EXPECT_EQ(heldRemovedFiles("FILES.DAT"), 0);
    EXPECT_GE(backend_.presents(), 1) << "the screen went out first";
}

}  // namespace
}  // namespace tavro
