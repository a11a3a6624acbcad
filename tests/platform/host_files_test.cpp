/*
 * Checks that FileReplacement either puts new bytes in the place of an old file or fails and
 * leaves what was there. Each test sets up a target, runs the open, write and commit steps through
 * one helper, and then looks at the folder itself. Counting the folder's entries shows whether a
 * temporary file was left behind.
 */
#include "platform/host_files.hpp"

#include <sys/stat.h>

#include <string>

#include "shell_fixture.hpp"

namespace tavro::testing {
namespace {

class FileReplacementTest : public ShellFixture {
  protected:
    bool replace(const std::filesystem::path& target, const std::string& bytes, bool durable) {
        FileReplacement replacement(opened(target.parent_path()), target.filename().string(),
                                    target);
        // The chain stops at the first step that fails, so nothing is committed after a failed
        // write.
        return replacement.open() && replacement.write(bytes) && replacement.commit(durable);
    }
    static mode_t modeOf(const std::filesystem::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        // The mask drops the file type, which st_mode also carries, so the result compares
        // directly with a chmod value.
        return status.st_mode & 07777;
    }
    std::size_t entriesIn(const std::filesystem::path& folder) {
        std::size_t count = 0;
        // The iterator leaves out "." and ".." but gives other dot files, so a hidden leftover
        // counts too.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
            ++count;
        }
        return count;
    }
};

// A scratch file takes the old one's place after removing it; a durable one renames over it.
// Either way the old permissions stay and no temporary file is left.
TEST_F(FileReplacementTest, ReplacedFileKeepsItsPermissionsEitherWay) {
    for (const bool durable : {false, true}) {
        const std::filesystem::path target = file("c/FILES.DAT", "old listing");
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        EXPECT_TRUE(replace(target, "new listing", durable)) << durable;
        EXPECT_EQ(contents(target), "new listing") << durable;
        EXPECT_EQ(modeOf(target), 0640u) << durable;
        EXPECT_EQ(entriesIn(target.parent_path()), 1u) << durable;
    }
}

TEST_F(FileReplacementTest, FolderInTheTargetsPlaceStaysAndTheWriteFails) {
    const std::filesystem::path target = folder("c/FILES.DAT");
    file("c/FILES.DAT/INSIDE.TXT", "kept");
    EXPECT_FALSE(replace(target, "listing", false));
    EXPECT_EQ(contents(target / "INSIDE.TXT"), "kept");
    EXPECT_EQ(entriesIn(target.parent_path()), 1u);
}

}  // namespace
}  // namespace tavro::testing
