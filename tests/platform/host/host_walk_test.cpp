// SPDX-License-Identifier: MIT
#include "platform/host/host_walk.hpp"

#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_TRUE(openFileForReading(opened(base() / "c" / "PICS", base() / "c"), "CASTLE.RLE"));
    const Expected<Descriptor, SystemError> pipe = openFileForReading(root, "PIPE");
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.failure().code, ENOENT);
    EXPECT_FALSE(openFileForReading(root, "OUT"));
    EXPECT_FALSE(openFileForReading(root, "PICS"));
    EXPECT_FALSE(openFolder(root, "OUT").has_value());
    EXPECT_TRUE(openFolder(root, "PICS").has_value());
}

// The owner rule: a link counts when its owner is us, root, or the owner of what it leads to.
// Giving files and links to other users needs root; CI runs as root.
struct OwnerCase {
    const char* name;
    uid_t linkOwner;
    std::string target;
    uid_t targetOwner;
    std::optional<EntryKind> seen;
};

TEST_F(LinkResolution, LinkCountsOnlyWhenItsOwnerIsTrusted) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give links and files to other users";
    }
    constexpr uid_t kStranger = 4001;
    constexpr uid_t kOther = 4002;
    const OwnerCase cases[] = {
        {"strangers_link_to_another_owners_file", kStranger, "PICS/CASTLE.RLE", kOther,
         std::nullopt},
        {"strangers_link_to_roots_file", kStranger, "PICS/CASTLE.RLE", 0, std::nullopt},
        {"strangers_link_to_another_owners_folder", kStranger, "PICS", kOther, std::nullopt},
        {"link_to_its_owners_own_file", kStranger, "PICS/CASTLE.RLE", kStranger, EntryKind::File},
        {"link_to_its_owners_own_folder", kStranger, "PICS", kStranger, EntryKind::Folder},
        {"our_link_to_anyones_file", 0, "PICS/CASTLE.RLE", kOther, EntryKind::File},
    };
    const std::filesystem::path castle = base() / "c" / "PICS" / "CASTLE.RLE";
    const std::filesystem::path link = base() / "c" / "LINK";
    for (const OwnerCase& c : cases) {
        const std::string leaf = c.target == "PICS" ? "c/PICS" : "c/PICS/CASTLE.RLE";
        ASSERT_EQ(::lchown((base() / leaf).c_str(), c.targetOwner, c.targetOwner), 0);
        std::filesystem::remove(link);
        std::filesystem::create_symlink(c.target, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0) << c.name;
        const HostFolder root = opened(base() / "c", base() / "c");
        const std::optional<EntryFacts> facts = inspectEntry(root, "LINK");
        EXPECT_EQ(facts ? std::optional<EntryKind>(facts->kind) : std::nullopt, c.seen) << c.name;
        // Opening follows the same rule as looking.
        const bool opens = c.target == "PICS" ? openFolder(root, "LINK").has_value()
                                              : openFileForReading(root, "LINK").ok();
        EXPECT_EQ(opens, c.seen.has_value()) << c.name;
        ASSERT_EQ(::lchown((base() / leaf).c_str(), 0, 0), 0);
    }
    // Each link of a chain answers to what the chain leads to: the stranger's first link is not
    // vouched for by the second link's owner owning the file.
    ASSERT_EQ(::lchown(castle.c_str(), kOther, kOther), 0);
    std::filesystem::create_symlink("PICS/CASTLE.RLE", base() / "c" / "SECOND");
    std::filesystem::create_symlink("SECOND", base() / "c" / "FIRST");
    ASSERT_EQ(::lchown((base() / "c" / "SECOND").c_str(), kOther, kOther), 0);
    ASSERT_EQ(::lchown((base() / "c" / "FIRST").c_str(), kStranger, kStranger), 0);
    const HostFolder root = opened(base() / "c", base() / "c");
    EXPECT_TRUE(inspectEntry(root, "SECOND").has_value());
    EXPECT_FALSE(inspectEntry(root, "FIRST").has_value());
    // A stranger's link to a folder on the way counts on its own, too.
    std::filesystem::create_symlink("SUB/CASTLE.RLE", base() / "c" / "THROUGH");
    std::filesystem::create_symlink("PICS", base() / "c" / "SUB");
    ASSERT_EQ(::lchown((base() / "c" / "SUB").c_str(), kStranger, kStranger), 0);
    EXPECT_FALSE(inspectEntry(root, "THROUGH").has_value());
}

}  // namespace
}  // namespace tavro::testing
