#include "platform/host/host_walk.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "support/host_fixture.hpp"

namespace tavro::testing {
namespace {

struct LinkCase {
    const char* name;
    std::string target;  // "{base}" stands for the canonical temp folder
    std::optional<EntryKind> seen;
};

// The drive is base()/c, with PICS/CASTLE.RLE inside, a pipe, and a look-alike sibling
// folder base()/c2 and a file outside.
class LinkResolution : public HostFixture {
  protected:
    LinkResolution() {
        file("c/PICS/CASTLE.RLE", "castle");
        file("c2/OUTSIDE.RLE", "outside");
        file("outside.txt", "outside");
        ::mkfifo((base() / "c" / "PIPE").c_str(), 0600);
    }
    std::optional<EntryKind> seen(const std::string& target) {
        std::string resolved = target;
        const std::string canonical = canonicalPath(base())->string();
        if (const std::size_t at = resolved.find("{base}"); at != std::string::npos) {
            resolved.replace(at, 6, canonical);
        }
        std::filesystem::remove(base() / "c" / "LINK");
        std::filesystem::create_symlink(resolved, base() / "c" / "LINK");
        const std::optional<EntryFacts> facts =
            inspectEntry(opened(base() / "c", base() / "c"), "LINK");
        return facts ? std::optional<EntryKind>(facts->kind) : std::nullopt;
    }
};

TEST_F(LinkResolution, OnlyLinksThatStayInsideTheDriveCount) {
    const LinkCase cases[] = {
        {"relative_folder", "PICS", EntryKind::Folder},
        {"relative_file", "PICS/CASTLE.RLE", EntryKind::File},
        {"self", ".", EntryKind::Folder},
        {"down_and_back", "PICS/../PICS/CASTLE.RLE", EntryKind::File},
        {"absolute_inside", "{base}/c/PICS", EntryKind::Folder},
        {"absolute_root", "{base}/c", EntryKind::Folder},
        {"sibling_that_shares_the_prefix", "{base}/c2/OUTSIDE.RLE", std::nullopt},
        {"sibling_folder", "{base}/c2", std::nullopt},
        {"absolute_outside", "{base}/outside.txt", std::nullopt},
        {"relative_escape", "../outside.txt", std::nullopt},
        {"escape_through_a_folder", "PICS/../../outside.txt", std::nullopt},
        {"above_the_root_and_back", "../c/PICS", std::nullopt},
        {"dangling", "PICS/MISSING.RLE", std::nullopt},
        {"pipe", "PIPE", std::nullopt},
        {"loop", "LINK", std::nullopt},
        {"system_file", "/etc/passwd", std::nullopt},
    };
    for (const LinkCase& c : cases) {
        EXPECT_EQ(seen(c.target), c.seen) << c.name;
    }
}

// 40 links in a row are followed, as the system follows them; one more is too many.
TEST_F(LinkResolution, ChainOfFortyLinksIsFollowedOneMoreIsNot) {
    for (int index = 1; index <= 41; ++index) {
        const std::string next = index == 41 ? "PICS/CASTLE.RLE" : "L" + std::to_string(index + 1);
        std::filesystem::create_symlink(next, base() / "c" / ("L" + std::to_string(index)));
    }
    const HostFolder root = opened(base() / "c", base() / "c");
    EXPECT_TRUE(inspectEntry(root, "L2").has_value());
    EXPECT_FALSE(inspectEntry(root, "L1").has_value());
}

TEST_F(LinkResolution, FilesOpenOnlyWhenTheyAreRegularFilesInside) {
    const HostFolder root = opened(base() / "c", base() / "c");
    std::filesystem::create_symlink("../outside.txt", base() / "c" / "OUT");
    int errorCode = 0;
    EXPECT_TRUE(
        openFileForReading(opened(base() / "c" / "PICS", base() / "c"), "CASTLE.RLE").valid());
    EXPECT_FALSE(openFileForReading(root, "PIPE", &errorCode).valid());
    EXPECT_EQ(errorCode, ENOENT);
    EXPECT_FALSE(openFileForReading(root, "OUT").valid());
    EXPECT_FALSE(openFileForReading(root, "PICS").valid());
    EXPECT_FALSE(openFolder(root, "OUT").has_value());
    EXPECT_TRUE(openFolder(root, "PICS").has_value());
}

}  // namespace
}  // namespace tavro::testing
