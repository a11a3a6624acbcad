// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/plain_run.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

// The real binary with `arguments`, no terminal anywhere: standard input from /dev/null,
// standard output into a pipe or onto `outputFile`, standard error into a pipe. Runs in
// `folder`, which is also drive C.
PlainRun runPlain(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                  const char* outputFile = nullptr) {
    int outPipe[2];
    int errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    const std::string program = programPath().string();
    // The pointers refer to the strings in `program` and `arguments`, which both outlive the
    // `execv` call. The casts are needed only because `execv` takes non-const pointers.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const std::string drive = "TAVRO_DRIVE_C=" + folder.string();
    const pid_t child = fork();
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        // With an output file the pipe for standard output gets nothing, so `out` stays empty. The
        // file is opened without O_CREAT and must already exist.
        if (outputFile != nullptr) {
            dup2(open(outputFile, O_WRONLY), STDOUT_FILENO);
        } else {
            dup2(outPipe[1], STDOUT_FILENO);
        }
        dup2(errPipe[1], STDERR_FILENO);
        if (chdir(folder.c_str()) != 0) {
            // `_exit` skips the exit handlers and buffered output inherited from the test process.
            // 126 and 127 stay apart from the statuses 0, 1 and 2 that the cases expect.
            _exit(126);
        }
        // `putenv` keeps the pointer itself, so `drive` must live until `execv`. Set in the child,
        // the variable never reaches the test process.
        putenv(const_cast<char*>(drive.c_str()));
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // A pipe gives end of file only when every write end is closed, the parent's copies included.
    close(outPipe[1]);
    close(errPipe[1]);
    return collectRun(child, outPipe[0], errPipe[0]);
}

// --help and --version need no terminal, and no argument makes the program touch drive C.
TEST(WithoutTerminal, HelpAndVersionWorkInAPipeAndLeaveTheDriveAlone) {
    DemoDrive drive;
    const auto before = folderDigest(drive.root());

    const PlainRun version = runPlain({"--version"}, drive.root());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavro 1.3.0\n");
    EXPECT_EQ(version.err, "");

    const PlainRun help = runPlain({"--help"}, drive.root());
    EXPECT_EQ(help.status, 0);
    // `rfind` with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(help.out.rfind("Usage: tavro [--help | --version]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("TAVRO_DRIVE_A"), std::string::npos);
    EXPECT_EQ(help.err, "");

    // A valid first option does not hide the bad second one.
    const PlainRun misuse = runPlain({"--help", "--bogus"}, drive.root());
    EXPECT_EQ(misuse.status, 2);
    EXPECT_EQ(misuse.out, "");
    EXPECT_EQ(misuse.err.rfind("tavro: unexpected argument '--bogus'\n", 0), 0u) << misuse.err;
    EXPECT_NE(misuse.err.find("Usage: tavro"), std::string::npos);

    EXPECT_EQ(folderDigest(drive.root()), before);
}

// /dev/full opens normally but fails every write with "no space left", so the error arises only
// when the help text is written out.
TEST(WithoutTerminal, HelpOutputThatCannotBeWrittenIsAnError) {
    DemoDrive drive;
    const PlainRun full = runPlain({"--help"}, drive.root(), "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.rfind("tavro: " + std::string(messages::kCannotWriteOutput), 0), 0u)
        << full.err;
}

}  // namespace
}  // namespace tavro::e2e
