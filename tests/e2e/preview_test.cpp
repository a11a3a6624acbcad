// SPDX-License-Identifier: MIT
// F4 on the real binary: a picture full screen, nothing on a folder, the reason for a file that
// is no picture, and the note on the closing screen after building from such a file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/messages.hpp"
#include "core/text.hpp"
#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using namespace cases;

constexpr CellColors kLightRed{12, 0};

// tavro-logo --preview in.bmp OUT.RLE in `folder`, in.bmp a bitmap of one orange pixel.
LaunchOptions logoPreviewOfOnePixel(const TemporaryFolder& folder) {
    writeFile(
        folder.path() / "in.bmp",
        std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0", 30) +
            std::string(24, '\0') + std::string("\x20\x80\xff\0", 4));
    LaunchOptions options;
    options.program = TAVRO_LOGO_BINARY;
    options.workingDirectory = folder.path();
    options.arguments = {"--preview", "in.bmp", "OUT.RLE"};
    return options;
}

TEST(Preview, FourthKeyShowsPicturesAndTheReasonsForOthers) {
    DemoDrive drive;
    writeFile(drive.root() / "PICS" / "BROKEN.RLE", "not a bitmap");
    PtySession session(onDrives({{'C', drive.root()}}));
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(6, 5) == kHighlighted; }))
        << session.screenText();
    session.pressKey(VTERM_KEY_ENTER);
    // ".", "..", BROKEN, CASTLE, OCEAN, SUNSET.
    // The panel's third line is drawn after the highlight's row: wait for both.
    ASSERT_TRUE(session.waitFor([&] {
        return session.textAt(8, 5, 6) == "BROKEN" && session.colorsAt(6, 5) == kHighlighted &&
               lineAt(session, 9).find("║ F4 = VIEW ║") != std::string::npos;
    })) << session.screenText();

    // On a folder: nothing; the Down after it moves as usual.
    session.pressFunctionKey(4);
    session.pressKey(VTERM_KEY_DOWN);
    session.pressKey(VTERM_KEY_DOWN);
    session.pressKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(9, 5) == kHighlighted; }))
        << session.screenText();

    // CASTLE: a true start-up picture, mostly blue below its band of name colours.
    const std::string castle = DemoDrive::pictureBytes("CASTLE.RLE");
    const std::string facts =
        "CASTLE.RLE  640x480  16 colours  RLE4  " + withThousands(castle.size()) +
        " bytes  WIN2.COM " +
        withThousands(castle.size() + DemoDrive::kWinCnf.size() + DemoDrive::kVgaLogo.size()) +
        " of 65,279";
    session.pressFunctionKey(4);
    ASSERT_TRUE(session.waitFor([&] { return lineAt(session, 25) == facts; }))
        << session.screenText();
    EXPECT_EQ(session.colorsAt(25, 1), kStartupColors);
    EXPECT_EQ(session.textAt(20, 1, 8), std::string(8, ' '));
    // The key that closes the preview is not acted on: the browser is back on CASTLE.
    session.pressFunctionKey(3);
    ASSERT_TRUE(session.waitFor([&] {
        return session.textAt(9, 5, 6) == "CASTLE" && session.colorsAt(9, 5) == kHighlighted;
    })) << session.screenText();

    // BROKEN: the reason in light red instead of a picture.
    session.pressKey(VTERM_KEY_UP);
    session.pressFunctionKey(4);
    ASSERT_TRUE(session.waitFor([&] {
        return lineAt(session, 25) == "BROKEN.RLE: the file does not start with BM";
    })) << session.screenText();
    EXPECT_EQ(session.colorsAt(25, 1), kLightRed);
    session.typeCharacter('x');
    ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(8, 5) == kHighlighted; }))
        << session.screenText();

    // Built anyway, as chosen; the closing screen says why Windows may not show it.
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitFor([&] { return session.textAt(2, 35, 10) == "TAVRO V1.0"; }))
        << session.screenText();
    session.typeCharacter('x');  // the information page
    // Row 6 is the last written before the prompt: wait for it, not only for row 5.
    ASSERT_TRUE(session.waitFor([&] {
        return lineAt(session, 5) ==
                   "Note: BROKEN.RLE is not a VGA start-up picture; Windows may not show it." &&
               lineAt(session, 6) == "the file does not start with BM" &&
               session.colorsAt(6, 1) == kLightRed;
    })) << session.screenText();
    EXPECT_EQ(session.colorsAt(5, 1), kLightRed);
    EXPECT_EQ(session.colorsAt(6, 1), kLightRed);
    EXPECT_EQ(lineAt(session, 1), "To RUN Windows use WIN2.COM");
    EXPECT_EQ(readFile(drive.root() / "WINDOWS" / "WIN2.COM"),
              std::string(DemoDrive::kWinCnf) + std::string(DemoDrive::kVgaLogo) + "not a bitmap");
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

// tavro-logo --preview: the picture it wrote, full screen as F4 draws it, until a key; then the
// terminal as it was.
TEST(Preview, LogoPreviewShowsThePictureItWroteUntilAKey) {
    TemporaryFolder folder;
    // A 2 x 2 bitmap of 24 bits: blue, red, green and white.
    const std::string bitmap =
        std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\2\0\0\0\2\0\0\0\1\0\x18\0", 30) +
        std::string(24, '\0') + std::string("\xaa\0\0\0\0\xaa\0\0", 8) +
        std::string("\0\xaa\0\xff\xff\xff\0\0", 8);
    writeFile(folder.path() / "in.bmp", bitmap);
    LaunchOptions options;
    options.program = TAVRO_LOGO_BINARY;
    options.workingDirectory = folder.path();
    options.arguments = {"--preview", "in.bmp", "OUT.RLE"};
    options.expectedChanges = {folder.path()};
    PtySession session(options);
    // The picture is made first: under the sanitizers that alone takes several seconds.
    ASSERT_TRUE(session.waitFor(
        [&] { return lineAt(session, 25).starts_with("OUT.RLE  640x480  16 colours  RLE4  "); },
        std::chrono::seconds(120)))
        << session.screenText();
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "OUT.RLE"));
    EXPECT_EQ(session.colorsAt(25, 1), kStartupColors);
    session.typeCharacter('x');
    const auto end = session.waitExit();
    ASSERT_TRUE(end.has_value() && end->exitStatus.has_value());
    EXPECT_EQ(*end->exitStatus, 0);
    EXPECT_FALSE(session.onAlternateScreen());
    EXPECT_TRUE(session.cursorVisible());
}

// A terminal smaller than 80 x 25, or of a type without cursor addressing, is no terminal for
// the preview: refused before the picture is made, as without a terminal, and nothing is
// written.
TEST(Preview, LogoPreviewOnATerminalItCannotUseIsAMisuseAndWritesNothing) {
    const struct {
        int rows;
        int columns;
        const char* term;
    } terminals[] = {{24, 80, "xterm-256color"},
                     {25, 79, "xterm-256color"},
                     {20, 60, "xterm-256color"},
                     {25, 80, "dumb"}};
    for (const auto terminal : terminals) {
        TemporaryFolder folder;
        LaunchOptions options = logoPreviewOfOnePixel(folder);
        options.rows = terminal.rows;
        options.columns = terminal.columns;
        options.term = terminal.term;
        PtySession session(options);
        const auto end = session.waitExit(std::chrono::seconds(20));
        ASSERT_TRUE(end.has_value() && end->exitStatus.has_value())
            << terminal.term << " " << terminal.rows << " x " << terminal.columns << "\n"
            << session.screenText();
        EXPECT_EQ(*end->exitStatus, 2)
            << terminal.term << " " << terminal.rows << " x " << terminal.columns;
        // The line wraps on so narrow a terminal: looked for in what was written.
        EXPECT_NE(session.output().find("tavro-logo: " +
                                        std::string(messages::kLogoPreviewNeedsTerminal)),
                  std::string::npos)
            << session.output();
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "OUT.RLE"));
    }
}

// A host where libchafa.so.0 cannot be loaded (here an empty file found first through
// LD_LIBRARY_PATH, which the loader refuses): F4 says so on row 25 and draws nothing, and
// tavro-logo --preview says so on standard error before it takes the terminal, the picture
// written.
TEST(Preview, WithoutThePictureLibraryThePreviewSaysWhatIsMissing) {
    TemporaryFolder libraries;
    writeFile(libraries.path() / "libchafa.so.0", "");
    const std::string expected = "CASTLE.RLE: " + std::string(messages::kPictureLibraryMissing);
    {
        DemoDrive drive;
        writeFile(drive.root() / "PICS" / "BROKEN.RLE", "not a bitmap");
        LaunchOptions options = onDrives({{'C', drive.root()}});
        options.environment["LD_LIBRARY_PATH"] = libraries.path().string();
        PtySession session(options);
        ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(6, 5) == kHighlighted; }))
            << session.screenText();
        session.pressKey(VTERM_KEY_ENTER);
        ASSERT_TRUE(session.waitFor([&] {
            return session.textAt(8, 5, 6) == "BROKEN" && session.colorsAt(6, 5) == kHighlighted;
        })) << session.screenText();
        for (int down = 0; down < 3; ++down) {
            session.pressKey(VTERM_KEY_DOWN);
        }
        ASSERT_TRUE(session.waitFor([&] { return session.colorsAt(9, 5) == kHighlighted; }))
            << session.screenText();
        session.pressFunctionKey(4);
        ASSERT_TRUE(session.waitFor([&] { return lineAt(session, 25) == expected; }))
            << session.screenText();
        EXPECT_EQ(session.colorsAt(25, 1), kLightRed);
        EXPECT_EQ(linesAt(session, 1, 24), std::string(24, '\n'));
        session.typeCharacter('x');
        ASSERT_TRUE(session.waitFor([&] {
            return session.textAt(9, 5, 6) == "CASTLE" && session.colorsAt(9, 5) == kHighlighted;
        })) << session.screenText();
    }
    {
        TemporaryFolder folder;
        LaunchOptions options = logoPreviewOfOnePixel(folder);
        options.expectedChanges = {folder.path()};
        options.environment["LD_LIBRARY_PATH"] = libraries.path().string();
        PtySession session(options);
        const auto end = session.waitExit(std::chrono::seconds(120));
        ASSERT_TRUE(end.has_value() && end->exitStatus.has_value()) << session.screenText();
        EXPECT_EQ(*end->exitStatus, 1);
        EXPECT_TRUE(screenShows(
            session, "tavro-logo: " + std::string(messages::kPictureLibraryMissing) + ":"))
            << session.screenText();
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "OUT.RLE"));
        EXPECT_FALSE(session.onAlternateScreen());
    }
}

}  // namespace
}  // namespace tavro::e2e
