// SPDX-License-Identifier: MIT
// Someone else who can write into the drive swaps a folder and a picture for links to outside
// while the interpreter copies: no outside byte may reach WIN2.COM, and nothing may be written
// outside the drive.
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace tavro::testing
