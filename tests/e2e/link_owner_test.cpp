// SPDX-License-Identifier: MIT
// Links that another user put into a drive, on the real binary: a link counts only when its
// owner is us, root or the owner of what it leads to. Giving a link to another user needs root;
// CI runs as root.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/drive_fixture.hpp"
#include "e2e/e2e_cases.hpp"
#include "e2e/pty_harness.hpp"

namespace tavro::e2e {
namespace {

using namespace cases;

namespace fs = std::filesystem;

constexpr uid_t kStranger = 4001;

// A folder only root may enter, with a file only root may read, and a link to it owned by a
// user who may write the folder the link stands in.
void strangersLinkToPrivateFile(const fs::path& drive, const fs::path& link,
                                const std::string& target) {
    writeFile(drive / "PRIVATE" / "S", "private bytes");
    fs::permissions(drive / "PRIVATE", fs::perms::owner_all);
    fs::permissions(drive / "PRIVATE" / "S", fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(link);
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), kStranger, kStranger), 0) << link;
}

// WIN.CNF as such a link: the installation check finds no WIN.CNF, and no WIN2.COM is made.
TEST(LinkOwner, StrangersLinkInPlaceOfWinCnfCountsAsMissing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a link to another user";
    }
    DemoDrive drive;
    ASSERT_NO_FATAL_FAILURE(strangersLinkToPrivateFile(
        drive.root(), drive.root() / "WINDOWS" / "SYSTEM" / "WIN.CNF", "../../PRIVATE/S"));
    PtySession session(onDrives({{'C', drive.root()}}));
    ASSERT_TRUE(session.waitForText(18, 30, kPressAnyKey)) << session.screenText();
    EXPECT_EQ(lineAt(session, 1), "FATAL ERROR : Files Missing!!");
    EXPECT_EQ(lineAt(session, 3), "NEED : WIN.CNF in the c:\\WINDOWS\\SYSTEM  Directory");
    EXPECT_EQ(answerQuitPrompt(session), 0);
    EXPECT_FALSE(fs::exists(drive.root() / "WINDOWS" / "WIN2.COM"));
}

// A picture as such a link is not listed; the pictures beside it are.
TEST(LinkOwner, StrangersLinkToAPictureIsNotListed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a link to another user";
    }
    DemoDrive drive;
    ASSERT_NO_FATAL_FAILURE(strangersLinkToPrivateFile(
        drive.root(), drive.root() / "PICS" / "STOLEN.RLE", "../PRIVATE/S"));
    PtySession session(onDrives({{'C', drive.root()}}));
    ASSERT_TRUE(session.waitFor([&] {
        return screenShows(session, "PATH = C:\\") && session.colorsAt(6, 5) == kHighlighted;
    }));
    session.pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.waitFor([&] { return screenShows(session, "SUNSET"); }))
        << session.screenText();
    EXPECT_FALSE(screenShows(session, "STOLEN")) << session.screenText();
    EXPECT_EQ(readFile(drive.root() / "FILES.DAT").find("STOLEN"), std::string::npos);
    session.pressFunctionKey(3);
    EXPECT_EQ(answerQuitPrompt(session), 0);
}

}  // namespace
}  // namespace tavro::e2e
