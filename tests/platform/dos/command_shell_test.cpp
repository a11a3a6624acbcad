// SPDX-License-Identifier: MIT
#include "platform/dos/command_shell.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "platform/dos/listing_file.hpp"
#include "support/listing_fixture.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::utcTime;

using testing::kListCommand;
using testing::lines;

// Runs command lines through the interpreter on a real folder tree, where the folder c under
// base() is drive C, and compares the screen, the host files and the current directory with what
// is expected. Every test calls shell() first; files made after that are still seen, since the
// commands look at the disk when they run. Redirected listings land in FILES.DAT and are read back
// through directoryLine() and listing(). The tests on links, ".." and odd folder names hold the
// interpreter to the drive, and the last ones cover failed writes, vanished folders and
// descriptors left open.
class CommandShellTest : public testing::ListingFixture {};

TEST_F(CommandShellTest, UnknownCommandsAndLineLength) {
    shell();
    EXPECT_FALSE(run("format c:"));
    EXPECT_FALSE(run("c:\\windows"));
    // One message for each of the two refused lines: a command that is not known and a path that
    // is not run as a program.
    EXPECT_EQ(screen(),
              std::string(messages::kBadCommand) + "\n" + std::string(messages::kBadCommand));
    EXPECT_TRUE(run(""));

    // "cd " and 121 letters make 124 characters, the longest line taken. One more blank makes 125,
    // and then run() gives a failure with a message and a host detail instead of a refused
    // outcome.
    const std::string longest = "cd " + std::string(121, 'x');
    ASSERT_EQ(longest.size(), 124U);
    EXPECT_FALSE(run(longest));  // an ordinary "Invalid directory"
    const Expected<CommandOutcome> tooLong = shell_->run(longest + " ");
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.failure().message, messages::kIllegalFunctionCall);
    EXPECT_FALSE(tooLong.failure().hostDetail.empty());
}

// The new listing takes the place of the link itself, so the name ends as a plain file and the
// file the link pointed to keeps its bytes.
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
    // On a host that ignores case both spellings exist but name one file, so only a second,
    // different file counts as an error.
    EXPECT_FALSE(fs::exists(base() / "c" / "FILES.DAT") &&
                 !fs::equivalent(base() / "c" / "FILES.DAT", base() / "c" / "files.dat"));
    EXPECT_EQ(lines(contents(base() / "c" / "files.dat")).at(1), " Directory of C:\\");
}

// The first command has blanks around the arrows and the second has none; both must append exactly
// one line ending in CR LF after the text already there.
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
        // Passing the size limit raises SIGXFSZ, which would kill the child; with the signal
        // ignored the write fails with an error that the interpreter can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        // Only the soft limit drops to 40 bytes. The hard limit stays, so the child may raise the
        // soft one again further down.
        limit.rlim_cur = 40;
        setrlimit(RLIMIT_FSIZE, &limit);
        const Expected<CommandOutcome> listed = shell_->run(kListCommand);
        if (!listed.ok() || *listed != CommandOutcome::Refused) {
            // _exit leaves without running the destructors or the test teardown of the parent,
            // which still needs the folder tree. The codes 1 to 4 tell which step went wrong.
            _exit(1);
        }
        if (screen() != messages::kInsufficientDiskSpace || contents(stale) != "stale") {
            _exit(2);
        }
        // The stale file is still on the disk and readable, yet open() must refuse it and name its
        // host path, or old text would pass for the listing that was just asked for.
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
    // False when a signal ended the child, in which case there is no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A link counts as what it points to if that lies within the drive; links that lead out, dangle or
// loop are neither listed nor entered. Of the seven links and one real folder, the root listing
// therefore shows INDIR, REAL and INFILE, which gives the count of 3; UP and ESCAPE lie deeper, in
// REAL.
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
        // Twelve characters hold the name column and leave out sizes and dates, which vary. The
        // empty third line is fine, as substr from 0 is valid on an empty string.
        names.push_back(line.substr(0, 12));
    }
    EXPECT_EQ(names, (std::vector<std::string>{" Volume in d", " Directory o", "", "INDIR       ",
                                               "REAL        ", "INFILE      ", "        3 fi"}));
    EXPECT_FALSE(run("cd OUTDIR"));
    EXPECT_FALSE(run("cd real\\escape"));
    EXPECT_FALSE(run("cd LOOPA"));
    EXPECT_TRUE(currentDirectory('C').empty());
    EXPECT_TRUE(run("cd INDIR\\UP\\REAL\\DEEP"));
    // The current directory keeps the path as it was entered, links included, and is not shortened
    // to REAL\DEEP.
    EXPECT_EQ(currentDirectory('C'), (std::vector<std::string>{"INDIR", "UP", "REAL", "DEEP"}));
    EXPECT_FALSE(run("dir c:\\outdir\\secret > c:\\files.dat "));
    // The refused dir must not put a listing of the outer folder into FILES.DAT, which still names
    // the root.
    EXPECT_EQ(directoryLine(), " Directory of C:\\");
}

TEST_F(CommandShellTest, DotDotNeverLeavesTheDrive) {
    shell();
    // This file lies one level above the drive's root, so a ".." that really climbed would find
    // it. At the root ".." succeeds and stays there, however often it is repeated.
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
    // The short name comes from "x;touch CANARY" by turning the semicolon into an underscore,
    // keeping six characters and adding "~1". Index 3 is the first entry, after the volume line,
    // the directory line and a blank one.
    EXPECT_EQ(listing().at(3).substr(0, 18), "X_TOUC~1     <DIR>");
    ASSERT_TRUE(run("cd X_TOUC~1"));
    // The current directory holds the host's name for the folder, while the listing below shows
    // the short one.
    EXPECT_EQ(currentDirectory('C'), std::vector<std::string>{hostile});
    ASSERT_TRUE(run(kListCommand));
    EXPECT_EQ(directoryLine(), " Directory of C:\\X_TOUC~1");
    EXPECT_FALSE(run("cd ..;touch CANARY"));
    EXPECT_FALSE(run("x;touch CANARY"));

    // If a host shell ever ran the name, touch would make CANARY in the working directory of the
    // process, so that is searched as well as the test's tree. The folder's own longer name does
    // not match.
    for (const fs::path& place : {base(), fs::current_path()}) {
        for (const auto& entry : fs::recursive_directory_iterator(place)) {
            EXPECT_NE(entry.path().filename(), "CANARY") << entry.path();
        }
    }
}

// Both PICS and OLD are gone, so the nearest folder left is the root. The listing succeeds there,
// and the current directory becomes the root too, shown as an empty list.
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
// Removed files of `folder` that this process holds open, under whatever name they had last.
int heldRemovedFiles(const std::filesystem::path& folder) {
    // The links in /proc/self/fd give resolved paths, so the folder is resolved too. The closing
    // slash keeps a sibling whose name merely starts the same from matching.
    const std::string prefix = std::filesystem::canonical(folder).string() + "/";
    int held = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code an entry that can't be read is skipped instead of throwing.
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // Linux adds " (deleted)" to the link target of an open file that has been removed.
        if (!error && target.starts_with(prefix) && target.ends_with(" (deleted)")) {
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
    // The first listing replaces nothing, so nothing is held. The second holds the first, and the
    // third holds the second after letting the first go, so the count stays at 1.
    EXPECT_EQ(heldRemovedFiles(base() / "c"), 0);
    ASSERT_TRUE(run("dir > c:\\files.dat "));
    EXPECT_EQ(heldRemovedFiles(base() / "c"), 1);
    ASSERT_TRUE(run("dir > c:\\files.dat "));
    EXPECT_EQ(heldRemovedFiles(base() / "c"), 1);

    // The key is queued beforehand so that waitKey() returns at once instead of waiting for input.
    backend_.pushKey("x");
    EXPECT_EQ(console_.waitKey(), "x");
    EXPECT_EQ(heldRemovedFiles(base() / "c"), 0);
    EXPECT_GE(backend_.presents(), 1) << "the screen went out first";
}

}  // namespace
}  // namespace tavro
