// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "core/messages.hpp"
#include "platform/dos/command_shell.hpp"
#include "support/shell_fixture.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Runs copy commands on drive C and checks the bytes written, the lines shown, the file modes and
// what is left after a fault. SetUp makes the shell and three small sources, which this command
// joins into WIN2.COM; tests add only what they need beyond that. A good copy shows the names of
// its sources and then a count, while a refused one must keep the old target whole, end with a
// count of zero and leave no temporary file. The full disk is played in a forked child, whose exit
// code the parent checks.
constexpr std::string_view kBuildCommand =
    "copy /b c:\\windows\\system\\win.cnf + c:\\windows\\system\\vgalogo.lgo + "
    "C:\\PICS\\CASTLE.RLE c:\\windows\\win2.com";

// The last line on the screen after a refused copy, below the message that gives the reason.
const std::string kCopiedNone = "        0 file(s) copied";

class CopyCommandTest : public testing::ShellFixture {
  protected:
    void SetUp() override {
        shell();
        file("c/WINDOWS/SYSTEM/WIN.CNF", "CNF:");
        // The length 5 is given because a string made from the literal alone would stop at the
        // NUL. The byte shows that a copy goes on past a NUL.
        file("c/WINDOWS/SYSTEM/VGALOGO.LGO", std::string("LGO\0:", 5));
        file("c/PICS/CASTLE.RLE", "castle");
    }
    fs::path target() const { return base() / "c" / "WINDOWS" / "WIN2.COM"; }
    // Nothing but the files the test made: no temp file stays behind.
    void expectNoTemporaryFiles() {
        for (const auto& entry : fs::recursive_directory_iterator(base())) {
            // rfind with position 0 tests only the start of the name, so it gives 0 just for names
            // that begin with ".tavro-".
            EXPECT_NE(entry.path().filename().string().rfind(".tavro-", 0), 0U) << entry.path();
        }
    }
};

TEST_F(CopyCommandTest, JoinsTheSourcesInOrder) {
    // A known starting row fixes where the output falls: the three sources on rows 7 to 9, the
    // count on row 10 and the cursor then on row 11.
    console_.moveTo(7, 1);
    ASSERT_TRUE(run(kBuildCommand));
    // 4 bytes, 5 bytes and 6 bytes make 15, with the NUL among them.
    EXPECT_EQ(contents(target()), std::string("CNF:LGO\0:castle", 15));
    EXPECT_EQ(rowText(console_.cells(), 7).substr(0, 25), "C:\\WINDOWS\\SYSTEM\\WIN.CNF");
    EXPECT_EQ(rowText(console_.cells(), 8).substr(0, 29), "C:\\WINDOWS\\SYSTEM\\VGALOGO.LGO");
    EXPECT_EQ(rowText(console_.cells(), 9).substr(0, 18), "C:\\PICS\\CASTLE.RLE");
    // The count is of files made, not of sources read, so three sources joined give 1.
    EXPECT_EQ(rowText(console_.cells(), 10).substr(0, 24), "        1 file(s) copied");
    EXPECT_EQ(console_.cursorRow(), 11);
    expectNoTemporaryFiles();
}

TEST_F(CopyCommandTest, ReplacesAnExistingTargetUnderItsOwnName) {
    // The old text is longer than the 15 new bytes, so a tail left over from it would show. The
    // lower-case name and the mode 600 must both outlive the replacement.
    const fs::path existing = file("c/WINDOWS/win2.com", "an older and longer start file");
    fs::permissions(existing, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(run(kBuildCommand));
    EXPECT_EQ(contents(existing), std::string("CNF:LGO\0:castle", 15));
    EXPECT_FALSE(fs::exists(target()) && !fs::equivalent(target(), existing));
    EXPECT_EQ(fs::status(existing).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// WIN2.COM lends group and others no more reading than each of its sources does: another user
// who renames a file of mode 600 over one of them gets no copy of it that they may read.
TEST_F(CopyCommandTest, StartFileIsReadableByOthersOnlyWhereEverySourceIs) {
    const std::string sources[] = {"c/WINDOWS/SYSTEM/WIN.CNF", "c/WINDOWS/SYSTEM/VGALOGO.LGO",
                                   "c/PICS/CASTLE.RLE"};
    for (const std::string& privateSource : sources) {
        for (const std::string& source : sources) {
            fs::permissions(base() / source, fs::perms(source == privateSource ? 0600 : 0644));
        }
        // A target that exists keeps its own mode, so the one from the round before must go;
        // otherwise its 600 would hide what the sources decide.
        fs::remove(target());
        ASSERT_TRUE(run(kBuildCommand)) << privateSource;
        EXPECT_EQ(fs::status(target()).permissions() & fs::perms::all, fs::perms(0600))
            << privateSource;
    }
}

// One refused copy: the name labels the test, and the message is what must stand on the screen
// above the zero count.
struct CopyFault {
    const char* name;
    std::string command;
    std::string message;
};

// GoogleTest finds this by argument lookup and prints the short name instead of the raw bytes of
// the struct.
void PrintTo(const CopyFault& copyFault, std::ostream* out) {
    *out << copyFault.name;
}

class CopyFaults : public CopyCommandTest, public ::testing::WithParamInterface<CopyFault> {};

TEST_P(CopyFaults, OldTargetStaysAsItWas) {
    const fs::path old = file("c/WINDOWS/WIN2.COM", "old start file");
    // Needed by the case whose target is a folder; the other cases pass it by.
    folder("c/WINDOWS/FOLDER.COM");
    EXPECT_FALSE(run(GetParam().command));
    // These two lines are the whole screen. No source name is shown, not even in the first case,
    // where the first source exists.
    EXPECT_EQ(screen(), GetParam().message + "\n" + kCopiedNone);
    EXPECT_EQ(contents(old), "old start file");
    expectNoTemporaryFiles();
}

// A source that can't be read is named in its message with its full upper-case path, while faults
// of the drive or the target give a fixed text. A folder given as a source counts as not found.
const CopyFault kCopyFaults[] = {
    {"MissingSource",
     "copy /b c:\\windows\\system\\win.cnf + c:\\pics\\gone.rle c:\\windows\\win2.com",
     messages::fileNotFound("C:\\PICS\\GONE.RLE")},
    {"SourceInMissingFolder", "copy /b c:\\nodir\\a.rle c:\\windows\\win2.com",
     messages::fileNotFound("C:\\NODIR\\A.RLE")},
    {"SourceIsAFolder", "copy /b c:\\pics c:\\windows\\win2.com",
     messages::fileNotFound("C:\\PICS")},
    {"TargetFolderMissing", "copy /b c:\\pics\\castle.rle c:\\nodir\\win2.com",
     std::string(messages::kPathNotFound)},
    {"TargetIsAFolder", "copy /b c:\\pics\\castle.rle c:\\windows\\folder.com",
     std::string(messages::kFileCreationError)},
    {"SourceOnMissingDrive", "copy /b q:\\a.rle c:\\windows\\win2.com",
     std::string(messages::kInvalidDrive)},
    // A new target must be an 8.3 name as typed; it is not shortened.
    {"TargetNotAShortName", "copy /b c:\\pics\\castle.rle c:\\windows\\startfile.com",
     std::string(messages::kFileCreationError)},
};

// GoogleTest puts this at the end of the test's name, so each name in the table must be unique and
// made of letters, digits or underscores.
std::string faultName(const ::testing::TestParamInfo<CopyFault>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Copy, CopyFaults, ::testing::ValuesIn(kCopyFaults), faultName);

TEST_F(CopyCommandTest, FullDiskLeavesTheOldTarget) {
    const fs::path old = file("c/WINDOWS/WIN2.COM", "old start file");
    file("c/PICS/BIG.RLE", std::string(64 * 1024, 'p'));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The caller of the interpreter ignores SIGXFSZ, so the limit shows as EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // 16 KiB lets the 6 bytes of CASTLE.RLE through but not the 64 KiB of BIG.RLE, so the
        // write fails partway. The limit binds only the child.
        limit.rlim_cur = 16 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        const Expected<CommandOutcome> copied =
            shell_->run("copy /b c:\\pics\\castle.rle + c:\\pics\\big.rle c:\\windows\\win2.com");
        if (!copied.ok() || *copied != CommandOutcome::Refused) {
            _exit(1);
        }
        // Unlike the faults in the table, this one comes while the data is being copied, so both
        // source names are already on the screen above the message.
        const std::string expected = "C:\\PICS\\CASTLE.RLE\nC:\\PICS\\BIG.RLE\n" +
                                     std::string(messages::kInsufficientDiskSpace) + "\n" +
                                     kCopiedNone;
        _exit(screen() == expected ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Parent and child share the disk though not their memory, so what the child's copy left
    // behind can be checked here.
    EXPECT_EQ(contents(old), "old start file");
    expectNoTemporaryFiles();
}

TEST_F(CopyCommandTest, LooseSpellingsOfTheSameCommand) {
    // The same source may be named twice, and the plus sign needs no blanks around it.
    ASSERT_TRUE(run("COPY /B C:\\PICS\\CASTLE.RLE+c:\\pics\\castle.rle C:\\WINDOWS\\WIN2.COM"));
    EXPECT_EQ(contents(target()), "castlecastle");
    ASSERT_TRUE(run("cd pics"));
    // Names without a drive start from the current folder, PICS, and ".." climbs from there; the
    // copy also works without /b.
    ASSERT_TRUE(run("copy castle.rle + ..\\windows\\system\\win.cnf copy.rle"));
    EXPECT_EQ(contents(base() / "c" / "PICS" / "COPY.RLE"), "castleCNF:");
    // Without a target the sources are joined onto the first, as DOS does.
    ASSERT_TRUE(run("copy /b copy.rle + castle.rle"));
    // COPY.RLE is both the first source and the target, so its old bytes must come through whole,
    // followed by the second source.
    EXPECT_EQ(contents(base() / "c" / "PICS" / "COPY.RLE"), "castleCNF:castle");
}

}  // namespace
}  // namespace tavro
