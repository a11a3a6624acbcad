// SPDX-License-Identifier: MIT
// Keys typed ahead of a folder's listing on the real binary: each item of the listing that the
// scan polls takes one of them, in order, however quickly the listing is read.
#include <gtest/gtest.h>

#include <string>

#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using namespace cases;

constexpr std::string_view kEnter = "\r";
constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kEsc = "\x1b";

// The program started in C:\TWELVE, a folder of 12 pictures, its first frame shown: ".", ".."
// and A to L, with "." highlighted. Its listing's items, in order: the volume line (polled),
// the directory line, an empty line (polled), "." and "..", then the 12 pictures (each polled)
// and the summary lines (polled).
struct TwelvePictures {
    TwelvePictures() {
        for (char name = 'A'; name <= 'L'; ++name) {
            writeFile(drive.root() / "TWELVE" / (std::string(1, name) + ".RLE"), "x");
        }
    }
    LaunchOptions options() const {
        return onDrives({{'C', drive.root()}}, drive.root() / "TWELVE");
    }
    DemoDrive drive;
};

bool twelveShown(const PtySession& session) {
    return session.textAt(6, 5, 6) == ".<DIR>" && session.textAt(19, 5, 1) == "L" &&
           session.colorsAt(6, 5) == kHighlighted;
}

// Enter on "." lists the folder again. Down and Down are taken by the first two polled items
// (the volume line and the empty line) and the Esc by the third (picture A): the information
// page, and after a key the closing prompt. The Esc is not lost behind the Downs.
TEST(ScanKeys, EscTypedAheadBehindOtherKeysEndsTheScan) {
    TwelvePictures folder;
    PtySession session(folder.options());
    ASSERT_TRUE(session.waitFor([&] { return twelveShown(session); })) << session.screenText();

    session.sendBytes(std::string(kEnter) + std::string(kDown) + std::string(kDown) +
                      std::string(kEsc));
    ASSERT_TRUE(session.waitFor([&] {
        return session.textAt(2, 35, 10) == "TAVRO V1.0" &&
               session.textAt(23, 32, kPressAnyKey.size()) == kPressAnyKey;
    })) << session.screenText();
    session.typeCharacter('q');
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

// Enter on "." and three Downs: the polls take all three (the volume line, the empty line,
// picture A), so the browser comes back with the highlight on entry 1, ".", where every new
// listing puts it. Not one Down is left to move it.
TEST(ScanKeys, KeysTypedAheadOfAScanAreTakenOnePerPolledItem) {
    TwelvePictures folder;
    PtySession session(folder.options());
    ASSERT_TRUE(session.waitFor([&] { return twelveShown(session); })) << session.screenText();
    if (!session.callsVisible()) {
        GTEST_SKIP() << "/proc does not show the program's calls here";
    }
    const std::size_t before = session.bytesReceived();

    session.sendBytes(std::string(kEnter) + std::string(kDown) + std::string(kDown) +
                      std::string(kDown));
    // Entry 1 goes out twice: restored before the "cd", highlighted again in the new frame.
    const auto entryOneSent = [&] {
        const std::string after = session.output().substr(before);
        const std::size_t first = after.find(".<DIR>");
        return first != std::string::npos && after.find(".<DIR>", first + 1) != std::string::npos;
    };
    ASSERT_TRUE(session.waitFor(entryOneSent)) << session.screenText();
    // A Down left over would have moved the highlight before the program rests at its key wait.
    ASSERT_TRUE(session.waitFor([&] { return session.restsAtKeyWait(); })) << session.screenText();
    session.drainOutput();
    EXPECT_TRUE(twelveShown(session)) << session.screenText();
    EXPECT_EQ(session.colorsAt(7, 5), kDirectoryLook) << session.screenText();
    session.pressFunctionKey(3);
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

}  // namespace
}  // namespace tavro::e2e
