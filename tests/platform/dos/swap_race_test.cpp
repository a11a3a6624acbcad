// SPDX-License-Identifier: MIT
// Someone else who can write into the drive swaps a folder and a picture for links to outside
// while the interpreter copies: no outside byte may reach WIN2.COM, and nothing may be written
// outside the drive.
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/dos/listing_file.hpp"
#include "support/shell_fixture.hpp"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;

class SwapRace : public ShellFixture {
  protected:
    static std::string digest(const fs::path& folder) {
        std::string text;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            text += entry.path().string() + "\n";
            if (entry.is_regular_file()) {
                text += contents(entry.path()) + "\n";
            }
        }
        return text;
    }
};

TEST_F(SwapRace, SwappedLinksNeverLeadOutsideTheDrive) {
    file("c/WINDOWS/SYSTEM/WIN.CNF", "CNF:");
    file("c/WINDOWS/SYSTEM/VGALOGO.LGO", "LGO:");
    file("c/PICS/CASTLE.RLE", "castle");
    // Outside: a whole Windows folder to write into, and a secret to read.
    file("outside/WINDOWS/SYSTEM/WIN.CNF", "CNF:");
    file("outside/WINDOWS/SYSTEM/VGALOGO.LGO", "LGO:");
    file("outside/SECRET", "SECRET");
    fs::create_directory_symlink(base() / "outside" / "WINDOWS", base() / "c" / "WINSWAP");
    fs::create_symlink(base() / "outside" / "SECRET", base() / "c" / "PICS" / "SWAP");
    const std::string outsideBefore = digest(base() / "outside");
    shell();

    const int drive = ::open((base() / "c").c_str(), O_RDONLY | O_DIRECTORY);
    const int pics = ::open((base() / "c" / "PICS").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(drive, 0);
    ASSERT_GE(pics, 0);
    std::atomic<bool> stop = false;
    std::thread attacker([&] {
        while (!stop) {
            ::renameat2(drive, "WINDOWS", drive, "WINSWAP", RENAME_EXCHANGE);
            ::renameat2(pics, "CASTLE.RLE", pics, "SWAP", RENAME_EXCHANGE);
        }
    });
    int written = 0;
    for (int attempt = 0; attempt < 1500; ++attempt) {
        if (run("copy /b c:\\windows\\system\\win.cnf + c:\\windows\\system\\vgalogo.lgo + "
                "c:\\pics\\castle.rle c:\\windows\\win2.com")) {
            ++written;
        }
    }
    stop = true;
    attacker.join();
    ::close(drive);
    ::close(pics);

    EXPECT_EQ(digest(base() / "outside"), outsideBefore);
    // The real WINDOWS folder is under one of the two names, whichever the swaps left.
    const fs::path windows = fs::is_symlink(base() / "c" / "WINDOWS") ? base() / "c" / "WINSWAP"
                                                                      : base() / "c" / "WINDOWS";
    if (written > 0) {
        EXPECT_EQ(contents(windows / "WIN2.COM"), "CNF:LGO:castle");
    }
    EXPECT_EQ(screen().find("SECRET"), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(base() / "c")) {
        if (!entry.is_symlink() && entry.is_regular_file()) {
            EXPECT_EQ(contents(entry.path()).find("SECRET"), std::string::npos) << entry.path();
        }
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tavro")) << entry.path();
    }
    // Some copies get through between the swaps; the rest are refused.
    RecordProperty("written", written);
}

// Another user owns drive C's folder and left a FILES.DAT of mode 666 there. While the listing
// is written and read back, over and over, they rewrite it in place with a listing of a folder
// of root's as fast as they can: none of its lines is ever taken for ours.
TEST_F(SwapRace, ListingRewrittenByAnotherUserIsNeverBelieved) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    constexpr uid_t kOther = 4001;
    file("c/PICS/CASTLE.RLE", "castle");
    const fs::path listingPath = file("c/FILES.DAT", "old listing");
    fs::permissions(base(), fs::perms(0755));
    ASSERT_EQ(::chown((base() / "c").c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chown(listingPath.c_str(), kOther, kOther), 0);
    fs::permissions(listingPath, fs::perms(0666));
    shell();
    const std::string forged = " Directory of C:\\PRIVATE\r\nKEY      RLE\r\n";

    const pid_t forger = ::fork();
    ASSERT_GE(forger, 0);
    if (forger == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
            ::setresuid(kOther, kOther, kOther) != 0) {
            std::_Exit(2);
        }
        for (;;) {
            const int descriptor = ::open(listingPath.c_str(), O_WRONLY | O_NOFOLLOW);
            if (descriptor >= 0) {
                [[maybe_unused]] const ssize_t wrote =
                    ::pwrite(descriptor, forged.data(), forged.size(), 0);
                ::close(descriptor);
            }
        }
    }
    int believed = 0;
    int readWhole = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        ASSERT_TRUE(run("dir > c:\\files.dat"));
        ListingFile listing(*shell_);
        if (!listing.open().ok()) {
            continue;
        }
        bool forgedLine = false;
        bool failed = false;
        while (!failed && !listing.atEnd()) {
            Expected<std::string> item = listing.readItem();
            failed = !item.ok();
            forgedLine = forgedLine || (item.ok() && item->find("PRIVATE") != std::string::npos);
        }
        readWhole += failed ? 0 : 1;
        believed += !failed && forgedLine ? 1 : 0;
    }
    ::kill(forger, SIGKILL);
    int status = 0;
    ::waitpid(forger, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the second user could not be made";
    EXPECT_EQ(believed, 0);
    // Our own listing is still read whenever it was not touched.
    EXPECT_GT(readWhole, 0);
    EXPECT_EQ(fs::status(listingPath).permissions() & fs::perms::all, fs::perms(0644));
}

}  // namespace
}  // namespace tavro::testing
