// SPDX-License-Identifier: MIT
// The flushes of the real program, counted by strace against the steps of the job: a test of
// the system calls themselves, which the seam the unit tests cut cannot see.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"
#include "support/tool_run.hpp"

namespace tavro::e2e {
namespace {

using namespace cases;

constexpr char kTraced[] = "trace=fsync,fdatasync,rename,renameat,renameat2";

// The traced calls as steps: "flush <path>" or "rename <new name>", paths below `drive` with
// the temporary file's random letters as "*". What this takes from strace: with -y, a
// descriptor is shown as fd<path>, and a call that succeeded ends in "= 0".
std::vector<std::string> stepsIn(const std::filesystem::path& log,
                                 const std::filesystem::path& drive) {
    const std::regex flush(R"((?:fsync|fdatasync)\(\d+<([^>]*)>\) = 0)");
    const std::regex rename(R"re(rename(?:at2?)?\(.*"([^"]+)"(?:, \w+)?\) = 0)re");
    const std::regex temporary(R"(\.tavro-\w{6})");
    const std::string root = std::filesystem::canonical(drive).string();
    std::vector<std::string> steps;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        std::string step;
        if (std::regex_search(line, match, flush)) {
            std::string path = match[1].str();
            if (path.rfind(root, 0) == 0) {
                path = path.substr(root.size());
            }
            step = "flush " + (path.empty() ? "/" : path);
        } else if (std::regex_search(line, match, rename)) {
            step = "rename " + match[1].str();
        } else {
            continue;
        }
        steps.push_back(std::regex_replace(step, temporary, ".tavro-*"));
    }
    return steps;
}

// One whole job on a host folder: each listing renames FILES.DAT into place without a flush
// (it is scratch), and WIN2.COM is flushed, renamed into place, and its folder flushed, in that
// order, once.
TEST(FlushCount, JobFlushesTheStartFileThenItsFolderAndNothingElse) {
    if (!straceWorks()) {
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is not allowed)";
    }
    DemoDrive drive;
    TemporaryFolder logFolder;
    const std::filesystem::path log = logFolder.path() / "calls";
    LaunchOptions options = onDrives({{'C', drive.root()}});
    options.launcher = {"strace", "-f", "-qq",         "-y", "-e",
                        kTraced,  "-e", "signal=none", "-o", log.string()};
    // LeakSanitizer cannot run under a tracer; in a sanitizer build it would end the run.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] =
        std::string(sanitizerOptions == nullptr ? "" : sanitizerOptions) + ":detect_leaks=0";
    PtySession session(options);
    ASSERT_TRUE(session.waitFor([&] {
        return screenShows(session, "PATH = C:\\") && session.colorsAt(6, 5) == kHighlighted;
    })) << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitFor([&] {
        return screenShows(session, "PATH = C:\\PICS\\") && session.colorsAt(6, 5) == kHighlighted;
    })) << session.screenText();
    // ., .., then CASTLE.RLE.
    session.pressKey(VTERM_KEY_DOWN);
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(8, 5) == kHighlighted; }));
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitForText(23, 32, kPressAnyKey, 10000ms)) << session.screenText();
    session.typeCharacter(' ');
    ASSERT_EQ(answerQuitPrompt(session), 0);
    ASSERT_EQ(readFile(drive.root() / "WINDOWS" / "WIN2.COM"),
              std::string(DemoDrive::kWinCnf) + std::string(DemoDrive::kVgaLogo) +
                  readFile(drive.root() / "PICS" / "CASTLE.RLE"));

    std::vector<std::string> steps = stepsIn(log, drive.root());
    const std::string tracer = testing::toolVersion("strace");
    const auto listings = std::erase(steps, "rename FILES.DAT");
    EXPECT_GE(listings, 2U) << "one listing of the root and one of PICS at least, as " << tracer
                            << " shows them";
    const std::vector<std::string> expected = {"flush /WINDOWS/.tavro-*", "rename WIN2.COM",
                                               "flush /WINDOWS"};
    EXPECT_EQ(steps, expected) << "as read from the log of " << tracer;
}

}  // namespace
}  // namespace tavro::e2e
