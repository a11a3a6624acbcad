// SPDX-License-Identifier: MIT
// What reaches the terminal, counted by strace in the writes to the pty: each frame goes out in
// one write, so that no terminal or link shows it half drawn.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/padded_terminal.hpp"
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

// What the screen showed on the way to SUNSET's preview, and how many bytes its frames took.
struct PreviewRun {
    std::string browser;
    std::string preview;
    std::size_t firstFrameBytes = 0;
    std::size_t previewBytes = 0;
};

// C:\PICS with SUNSET (entry 5) selected, then its preview, then leaving by F3. A frame counts
// as arrived once its last cells have: the entry the highlight left, and row 25. With `plain`,
// the run of a terminal that does not pad, each frame has arrived once the screen shows what
// it showed there (the rows of one frame need not come in order), or the wait runs out.
// A padded frame is half a megabyte that the harness's terminal reads byte by byte: on a busy
// machine that takes seconds, so the waits allow for it (they end as soon as the frame is in).
constexpr std::chrono::milliseconds kPaddedFrameWait = 60000ms;

PreviewRun browseToSunsetPreview(const LaunchOptions& options, const std::string& facts,
                                 const PreviewRun* plain = nullptr) {
    PreviewRun run;
    PtySession session(options);
    if (!session.waitFor(
            [&] { return screenShows(session, "PATH = C:\\") && session.textAt(10, 69, 1) == "╝"; },
            kPaddedFrameWait)) {
        ADD_FAILURE() << "no first frame:\n" << session.screenText();
        return run;
    }
    session.drainOutput();
    run.firstFrameBytes = session.bytesReceived();
    session.pressKey(VTERM_KEY_ENTER);
    if (!session.waitFor([&] { return session.textAt(10, 5, 6) == "SUNSET"; }, kPaddedFrameWait)) {
        ADD_FAILURE() << "no C:\\PICS:\n" << session.screenText();
        return run;
    }
    for (int down = 0; down < 4; ++down) {
        session.pressKey(VTERM_KEY_DOWN);
    }
    if (!session.waitFor(
            [&] {
                return session.colorsAt(10, 5) == kHighlighted &&
                       session.colorsAt(9, 5) == kPictureLook;
            },
            kPaddedFrameWait)) {
        ADD_FAILURE() << "SUNSET not selected:\n" << session.screenText();
        return run;
    }
    if (plain != nullptr) {
        session.waitFor([&] { return screenPicture(session) == plain->browser; }, kPaddedFrameWait);
    }
    session.drainOutput();
    run.browser = screenPicture(session);
    const std::size_t before = session.bytesReceived();
    session.pressFunctionKey(4);
    if (!session.waitFor([&] { return lineAt(session, 25) == facts; }, kPaddedFrameWait)) {
        ADD_FAILURE() << "no facts line on row 25:\n" << session.screenText();
        return run;
    }
    if (plain != nullptr) {
        session.waitFor([&] { return screenPicture(session) == plain->preview; }, kPaddedFrameWait);
    }
    session.drainOutput();
    run.preview = screenPicture(session);
    run.previewBytes = session.bytesReceived() - before;
    session.pressFunctionKey(3);
    session.pressFunctionKey(3);
    EXPECT_EQ(answerQuitPrompt(session), 0);
    expectSameModes(session.initialModes(), session.terminalModes());
    return run;
}

// On a terminal whose description pads, frames come to hundreds of kilobytes: more than a
// pipe's atomic write (4,096 bytes), the default pipe (64 KiB) and the largest pipe asked for
// (256 KiB). Each reaches the terminal whole, and every row of the browser and of the preview
// is as on xterm-256color, where the same frames take a few kilobytes. The frames are gathered
// in a file in memory, or, under a limit on file sizes smaller than a frame, through a pipe.
class LargeFrames : public ::testing::TestWithParam<std::optional<unsigned long>> {};

TEST_P(LargeFrames, ReachAPaddingTerminalWhole) {
    const PaddedTerminal padded;
    if (padded.problem()) {
        GTEST_SKIP() << *padded.problem();
    }
    DemoDrive drive;
    const std::string sunset = DemoDrive::pictureBytes("SUNSET.RLE");
    const std::string facts =
        "SUNSET.RLE  640x480  16 colours  RLE4  " + withThousands(sunset.size()) +
        " bytes  WIN2.COM " +
        withThousands(sunset.size() + DemoDrive::kWinCnf.size() + DemoDrive::kVgaLogo.size()) +
        " of 65,279";
    LaunchOptions options = onDrives({{'C', drive.root()}});
    options.fileSizeLimit = GetParam();
    const PreviewRun plain = browseToSunsetPreview(options, facts);
    const PreviewRun large = browseToSunsetPreview(padded.on(options), facts, &plain);
    std::cout << "first frame " << plain.firstFrameBytes << " and " << large.firstFrameBytes
              << " bytes, preview " << plain.previewBytes << " and " << large.previewBytes
              << " bytes\n";
    EXPECT_GT(large.firstFrameBytes, 256u * 1024);
    EXPECT_GT(large.previewBytes, 256u * 1024);
    EXPECT_FALSE(plain.browser.empty());
    EXPECT_EQ(large.browser, plain.browser);
    EXPECT_FALSE(plain.preview.empty());
    EXPECT_EQ(large.preview, plain.preview);
}

INSTANTIATE_TEST_SUITE_P(FrameWrite, LargeFrames,
                         ::testing::Values(std::nullopt, std::optional<unsigned long>(64 * 1024)),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param ? "UnderAFileSizeLimit"
                                                               : "WithoutALimit");
                         });

class SignalWhileWriting : public ::testing::TestWithParam<int> {};

// The terminal reads nothing, so the first frame (some 350 KB on the padded type) fills its
// buffer and the program's write waits. A termination signal ends the program then, with the
// terminal's modes given back, instead of once the frame has gone out.
TEST_P(SignalWhileWriting, EndsTheProgramAndGivesTheTerminalBack) {
    const PaddedTerminal padded;
    if (padded.problem()) {
        GTEST_SKIP() << *padded.problem();
    }
    DemoDrive drive;
    PtySession session(padded.on(onDrives({{'C', drive.root()}})));
    if (!session.callsVisible()) {
        GTEST_SKIP() << "/proc does not show the program's calls here";
    }
    ASSERT_TRUE(session.waitUnread([&] { return session.blockedInWrite(); }, 20s))
        << "the program never waited on its write";
    session.sendSignal(GetParam());
    const auto end = session.waitExitUnread();
    ASSERT_TRUE(end.has_value()) << "still writing its frame after the signal";
    EXPECT_EQ(end->signal, GetParam());
    expectSameModes(session.initialModes(), session.terminalModes());
    // What it wrote last, once read: the normal screen and the cursor are back.
    session.waitExit();
    EXPECT_FALSE(session.onAlternateScreen());
    EXPECT_TRUE(session.cursorVisible());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileWriting, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& testInfo) {
                             return std::string(sigabbrev_np(testInfo.param));
                         });

}  // namespace
}  // namespace tavro::e2e
