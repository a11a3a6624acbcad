// SPDX-License-Identifier: MIT
#include "platform/host/host_folder_volume.hpp"

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/host_fixture.hpp"

namespace tavro::testing {
namespace {

std::string shown(const std::optional<VolumeEntry>& entry) {
    return entry ? entry->hostName + " -> " + entry->dosName : "(none)";
}

// The volume keeps the names of a folder it listed for the look-ups that follow. Whatever
// changes in the folder after that must show in the next look-up.
class KeptNames : public HostFixture {
  protected:
    // The volume keeps no names of a folder changed within its clock's coarse tick of the
    // reading, so the folder is let settle first: else nothing would be kept and the test could
    // not fail.
    static void settle(const std::filesystem::path& folder) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            struct stat status {};
            timespec now{};
            ASSERT_EQ(::stat(folder.c_str(), &status), 0);
            ::clock_gettime(CLOCK_REALTIME, &now);
            const auto age = [&now](const timespec& time) {
                return (now.tv_sec - time.tv_sec) * 1000000000LL + (now.tv_nsec - time.tv_nsec);
            };
            if (age(status.st_mtim) > 20000000 && age(status.st_ctim) > 20000000) {
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void list(HostFolderVolume& volume, const FolderHandle& folder) {
        int listed = 0;
        EXPECT_TRUE(volume.list(folder, [&listed](const VolumeEntry&) { ++listed; }));
        EXPECT_GT(listed, 0);
    }
};

TEST_F(KeptNames, ANameAddedOrRemovedAfterAListingIsSeen) {
    const std::filesystem::path pics = folder("c/PICS");
    file("c/PICS/Holiday at the lake.rle", "");
    file("c/PICS/Holiday at the sea.rle", "");
    file("c/PICS/KEEP.RLE", "");
    settle(pics);
    HostFolderVolume volume(base() / "c");
    const Expected<FolderHandle, std::string> root = volume.root();
    ASSERT_TRUE(root);
    const std::optional<FolderHandle> listed = volume.openFolder(*root, "PICS");
    ASSERT_TRUE(listed.has_value());

    list(volume, *listed);
    EXPECT_EQ(shown(volume.find(*listed, "holida~1.rle")),
              "Holiday at the lake.rle -> HOLIDA~1.RLE");
    // A new name first in byte order takes the first alias from the others.
    file("c/PICS/Holiday at the bay.rle", "");
    EXPECT_EQ(shown(volume.find(*listed, "HOLIDA~1.RLE")),
              "Holiday at the bay.rle -> HOLIDA~1.RLE");
    EXPECT_EQ(shown(volume.findHostName(*listed, "Holiday at the sea.rle")),
              "Holiday at the sea.rle -> HOLIDA~3.RLE");

    settle(pics);
    list(volume, *listed);
    EXPECT_EQ(shown(volume.findHostName(*listed, "Holiday at the bay.rle")),
              "Holiday at the bay.rle -> HOLIDA~1.RLE");
    std::filesystem::remove(pics / "Holiday at the bay.rle");
    EXPECT_EQ(shown(volume.findHostName(*listed, "Holiday at the bay.rle")), "(none)");
    EXPECT_EQ(shown(volume.find(*listed, "HOLIDA~1.RLE")),
              "Holiday at the lake.rle -> HOLIDA~1.RLE");

    // A folder put in the place of the listed one, under its name, is another folder.
    settle(pics);
    list(volume, *listed);
    std::filesystem::rename(pics, base() / "c/OLDPICS");
    folder("c/PICS");
    file("c/PICS/Holiday at the sea.rle", "");
    const std::optional<FolderHandle> replaced = volume.openFolder(*root, "PICS");
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(shown(volume.find(*replaced, "HOLIDA~1.RLE")),
              "Holiday at the sea.rle -> HOLIDA~1.RLE");
}

}  // namespace
}  // namespace tavro::testing
