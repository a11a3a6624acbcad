// SPDX-License-Identifier: MIT
// What reaches the terminal, counted by strace in the writes to the pty: each frame goes out in
// one write, so that no terminal or link shows it half drawn.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using namespace cases;

// The writes to the pty, in order, each as strace shows its bytes (octal escapes, "\\" for a
// backslash).
std::vector<std::string> terminalWrites(const std::filesystem::path& log) {
    std::vector<std::string> writes;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("write(1</dev/pts/") != std::string::npos) {
            writes.push_back(line);
        }
    }
    return writes;
}

// The first browser frame, then one Down key: the frame's title, path and the last corner of
// its panels come in one write, and the two entries the key changed in the next one. Drawn as
// ncurses sends it, the frame took a write for each cursor move (19) and the key three.
TEST(FrameWrite, EachFrameReachesTheTerminalInOneWrite) {
    if (!straceWorks()) {
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is not allowed)";
    }
    DemoDrive drive;
    TemporaryFolder logFolder;
    const std::filesystem::path log = logFolder.path() / "writes";
    LaunchOptions options = onDrives({{'C', drive.root()}});
    options.launcher = {"strace", "-f",          "-qq", "-y",      "-e", "trace=write",
                        "-e",     "signal=none", "-s",  "1000000", "-o", log.string()};
    // LeakSanitizer cannot run under a tracer; in a sanitizer build it would end the run.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] =
        std::string(sanitizerOptions == nullptr ? "" : sanitizerOptions) + ":detect_leaks=0";
    PtySession session(options);
    // C:\ lists PICS, then WINDOWS.
    ASSERT_TRUE(session.waitFor([&] {
        return screenShows(session, "PATH = C:\\") && session.colorsAt(6, 5) == kHighlighted &&
               session.textAt(10, 69, 1) == "╝";
    })) << session.screenText();
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] {
        return session.colorsAt(7, 5) == kHighlighted && session.colorsAt(6, 5) == kDirectoryLook;
    })) << session.screenText();
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    ASSERT_EQ(answerQuitPrompt(session), 0);

    const std::vector<std::string> writes = terminalWrites(log);
    std::size_t frame = 0;
    while (frame < writes.size() && writes[frame].find("TAVRO V1.2") == std::string::npos) {
        ++frame;
    }
    ASSERT_LT(frame + 2, writes.size()) << "no frame, Down key and quit prompt in " << log;
    EXPECT_NE(writes[frame].find("PATH = C:\\\\"), std::string::npos) << writes[frame];
    EXPECT_NE(writes[frame].find("\\342\\225\\235"), std::string::npos) << writes[frame];  // ╝
    const std::string& down = writes[frame + 1];
    EXPECT_NE(down.find("PICS"), std::string::npos) << down;
    EXPECT_NE(down.find("WINDOWS"), std::string::npos) << down;
    EXPECT_NE(writes[frame + 2].find("PRESS ANY KEY"), std::string::npos) << writes[frame + 2];
}

}  // namespace
}  // namespace tavro::e2e
