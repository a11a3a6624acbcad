// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/messages.hpp"
#include "platform/image/image_reasons.hpp"
#include "support/fat_drive_fixture.hpp"

namespace tavro {
namespace {

using testing::FatDisk;
using testing::fileBytes;

class FatDamageTest : public testing::FatDriveTest {
  protected:
    void SetUp() override { folder("d"); }
};

// A volume that is damaged already takes no write at all: freeing or taking clusters could
// make it worse. Everything else still reads. As drive C, which every listing writes to, it is
// refused at the start with the damage named.
TEST_F(FatDamageTest, ADamagedVolumeRefusesEveryWrite) {
    const struct {
        const char* name;
        // Damages a floppy with one-sector clusters whose root holds A.TXT (cluster 2, 600
        // bytes), B.TXT (cluster 4) and the folder SUB.
        std::function<void(const FatDisk&)> damage;
        std::string_view cause;
        const char* readable;  // a file that still reads, and its contents
        const char* contents;
    } cases[] = {
        {"CrossLinked",
         [](const FatDisk& disk) {
             const std::uint64_t slot = *testing::slotOffset(disk.file(), "B       TXT");
             testing::patchImage(disk.file(), slot + 26, std::string("\x02\x00", 2));
         },
         image_reasons::kCrossLinked, "sub\\c.txt", "c"},
        {"ChainLoops",
         // FAT12 entry 3 (bytes 4 and 5 of the FAT, high nibble of 4): point it back at 2.
         [](const FatDisk& disk) {
             testing::patchImage(disk.file(), 512 + 4, std::string("\x20\x00", 2));
         },
         image_reasons::kChainLoops, "b.txt", "b"},
        {"FileLongerThanItsChain",
         [](const FatDisk& disk) {
             const std::uint64_t slot = *testing::slotOffset(disk.file(), "A       TXT");
             testing::patchImage(disk.file(), slot + 28, std::string("\x00\x10\x00\x00", 4));
         },
         image_reasons::kChainShorterThanFile, "b.txt", "b"},
        {"FolderWithoutCluster",
         [](const FatDisk& disk) {
             const std::uint64_t slot = *testing::slotOffset(disk.file(), "SUB        ");
             testing::patchImage(disk.file(), slot + 26, std::string("\x00\x00", 2));
         },
         image_reasons::kFolderWithoutCluster, "b.txt", "b"},
    };
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        const FatDisk disk = floppy({"-F", "12", "-s", "1", "-f", "1"});
        disk.put("A.TXT", std::string(600, 'a'), scratch());
        disk.put("B.TXT", "b", scratch());
        disk.put("SUB/C.TXT", "c", scratch());
        damaged.damage(disk);
        openShell({{'C', disk.file().string()}});
        EXPECT_EQ(refusal_, "drive C: " + disk.file().string() + ": " +
                                image_reasons::damaged(damaged.cause));
        openShell({{'C', (base() / "d").string()}, {'D', disk.file().string()}});
        ASSERT_EQ(refusal_, "");
        const std::string before = fileBytes(disk.file());
        EXPECT_FALSE(run("copy d:\\b.txt d:\\new.txt"));
        EXPECT_NE(said().find(messages::kFileCreationError), std::string::npos);
        EXPECT_FALSE(run("dir d:\\ > d:\\files.dat"));
        EXPECT_TRUE(fileBytes(disk.file()) == before);
        ASSERT_TRUE(run("dir d:\\ > c:\\files.dat")) << said();
        EXPECT_NE(contents(base() / "d" / "FILES.DAT").find("B        TXT"), std::string::npos);
        ASSERT_TRUE(run(std::string("copy d:\\") + damaged.readable + " c:\\out.txt")) << said();
        EXPECT_EQ(contents(base() / "d" / "OUT.TXT"), damaged.contents);
        said();
    }
}

// Another program damages the volume after TAVRO found it sound and wrote to it: the FAT
// has changed, so the volume is walked again, and the next write is refused.
TEST_F(FatDamageTest, DamageDoneWhileTheImageIsOpenRefusesTheNextWrite) {
    const FatDisk disk = floppy({"-F", "12", "-s", "1", "-f", "1"});
    disk.put("A.TXT", std::string(600, 'a'), scratch());
    disk.put("B.TXT", "b", scratch());
    openShell({{'C', disk.file().string()}});
    ASSERT_TRUE(run("copy c:\\b.txt c:\\one.txt")) << said();
    // A.TXT's two clusters (2 and 3) become a loop: entry 3 points back at 2.
    testing::patchImage(disk.file(), 512 + 4, std::string("\x20\x00", 2));
    const std::string before = fileBytes(disk.file());
    EXPECT_FALSE(run("copy c:\\b.txt c:\\two.txt"));
    EXPECT_NE(said().find(messages::kFileCreationError), std::string::npos);
    EXPECT_TRUE(fileBytes(disk.file()) == before);
}

}  // namespace
}  // namespace tavro
