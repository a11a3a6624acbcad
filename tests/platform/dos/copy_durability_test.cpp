// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/dos/command_shell.hpp"
#include "platform/host/host_folder_volume.hpp"
#include "support/forgetful_disk.hpp"
#include "support/shell_fixture.hpp"

namespace tavro {
namespace {

// The copy that writes WIN2.COM asks for a durable replacement: with the power cut at any of
// its flushes, and whatever was not flushed lost, the old WIN2.COM or the new one is whole, and
// the new one once the copy says it is copied.
class CopyDurabilityTest : public testing::ShellFixture {};

TEST_F(CopyDurabilityTest, CopiedStartFileSurvivesACutAtEveryFlush) {
    file("c/WINDOWS/SYSTEM/WIN.CNF", "CNF:");
    file("c/WINDOWS/SYSTEM/VGALOGO.LGO", "LGO:");
    file("c/PICS/CASTLE.RLE", std::string(70'000, 'c'));
    const std::string oldBytes = "old WIN2.COM";
    const std::string newBytes = "CNF:LGO:" + std::string(70'000, 'c');
    file("c/WINDOWS/WIN2.COM", oldBytes);

    const auto disk = std::make_shared<testing::ForgetfulDisk>(base() / "c" / "WINDOWS");
    int cuts = 0;
    auto expectWhole = [&](const std::string& step, bool copied) {
        ++cuts;
        for (const std::optional<std::string>& left : disk->afterCut("WIN2.COM")) {
            ASSERT_TRUE(left.has_value()) << step << ": nothing whole";
            EXPECT_TRUE(*left == newBytes || (!copied && *left == oldBytes)) << step;
        }
    };
    disk->onCut = [&](const std::string& step) { expectWhole(step, false); };
    DriveTable drives;
    drives.setDrive(
        'C', Drive{base() / "c", {}, std::make_shared<HostFolderVolume>(base() / "c", disk)});
    shell_ = std::make_unique<CommandShell>(std::move(drives), console_);

    ASSERT_TRUE(
        run("copy /b c:\\windows\\system\\win.cnf + c:\\windows\\system\\vgalogo.lgo + "
            "c:\\pics\\castle.rle c:\\windows\\win2.com"));
    expectWhole("after the copy", true);
    EXPECT_EQ(cuts, 5);
}

}  // namespace
}  // namespace tavro
