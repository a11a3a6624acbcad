// SPDX-License-Identifier: MIT
#include "platform/host/host_walk.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    const Expected<OpenedFile, SystemError> pipe = openFileForReading(root, "PIPE");
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.failure().code, ENOENT);
    EXPECT_FALSE(openFileForReading(root, "OUT"));
    EXPECT_FALSE(openFileForReading(root, "PICS"));
    EXPECT_FALSE(openFolder(root, "OUT").has_value());
    EXPECT_TRUE(openFolder(root, "PICS").has_value());
}

// The owner rule: a link counts when its owner is us, root, or the owner of what it leads to.
// Every link and target has its own owner and a group of another number, so that a rule that
// looked at a group would show. Giving files and links to other users needs root; CI runs as
// root. The table is checked as root and once more as an ordinary user, for whom root's links
// and the user's own are two different clauses.
struct OwnerCase {
    const char* name;
    uid_t linkOwner;
    gid_t linkGroup;
    bool folder;
    uid_t targetOwner;
    gid_t targetGroup;
    bool seenByRoot;
    bool seenByUser;
};

constexpr uid_t kUser = 4000;
constexpr uid_t kStranger = 4001;
constexpr uid_t kOther = 4002;
constexpr gid_t kStrangersGroup = 5001;
constexpr gid_t kOthersGroup = 5002;

const OwnerCase kOwnerCases[] = {
    {"strangers_link_to_another_owners_file", kStranger, kStrangersGroup, false, kOther,
     kOthersGroup, false, false},
    {"strangers_link_to_roots_file", kStranger, kStrangersGroup, false, 0, 0, false, false},
    {"strangers_link_to_another_owners_folder", kStranger, kStrangersGroup, true, kOther,
     kOthersGroup, false, false},
    // The target's group has the number of the link's owner: the group vouches for nothing.
    {"strangers_link_to_a_file_whose_group_has_their_number", kStranger, kStrangersGroup, false,
     kOther, kStranger, false, false},
    {"link_to_its_owners_own_file", kStranger, kStrangersGroup, false, kStranger, kOthersGroup,
     true, true},
    {"link_to_its_owners_own_folder", kStranger, kStrangersGroup, true, kStranger, kOthersGroup,
     true, true},
    {"roots_link_to_anyones_file", 0, 0, false, kOther, kOthersGroup, true, true},
    {"the_users_link_to_anyones_file", kUser, kStrangersGroup, false, kOther, kOthersGroup, false,
     true},
};

// Each case as c/LINKn leading to c/Tn, owned as the case says.
void makeOwnerCases(const std::filesystem::path& drive) {
    for (std::size_t index = 0; index < std::size(kOwnerCases); ++index) {
        const OwnerCase& c = kOwnerCases[index];
        const std::string target = "T" + std::to_string(index);
        if (c.folder) {
            std::filesystem::create_directory(drive / target);
        } else {
            std::ofstream(drive / target) << "castle";
        }
        ASSERT_EQ(::lchown((drive / target).c_str(), c.targetOwner, c.targetGroup), 0) << c.name;
        const std::filesystem::path link = drive / ("LINK" + std::to_string(index));
        std::filesystem::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkGroup), 0) << c.name;
    }
}

// The names of the cases that come out otherwise than expected for whoever runs this.
std::string ownerCaseMismatches(const HostFolder& root, bool asUser) {
    std::string mismatches;
    for (std::size_t index = 0; index < std::size(kOwnerCases); ++index) {
        const OwnerCase& c = kOwnerCases[index];
        const std::string link = "LINK" + std::to_string(index);
        const bool expected = asUser ? c.seenByUser : c.seenByRoot;
        const std::optional<EntryFacts> facts = inspectEntry(root, link);
        // Opening follows the same rule as looking.
        const bool opens =
            c.folder ? openFolder(root, link).has_value() : openFileForReading(root, link).ok();
        if (facts.has_value() != expected || opens != expected ||
            (facts && facts->kind != (c.folder ? EntryKind::Folder : EntryKind::File))) {
            mismatches += std::string(c.name) + (expected ? " not seen\n" : " seen\n");
        }
    }
    return mismatches;
}

TEST_F(LinkResolution, LinkCountsOnlyWhenItsOwnerIsTrusted) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give links and files to other users";
    }
    const std::filesystem::path drive = base() / "c";
    makeOwnerCases(drive);
    const HostFolder root = opened(drive, drive);
    EXPECT_EQ(ownerCaseMismatches(root, false), "");

    // The same links, looked at by an ordinary user made up for the test.
    std::filesystem::permissions(base(), std::filesystem::perms(0755));
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kUser, kUser, kUser) != 0 ||
                ::setresuid(kUser, kUser, kUser) != 0) {
                std::_Exit(2);
            }
            const std::string mismatches = ownerCaseMismatches(root, true);
            std::fputs(mismatches.c_str(), stderr);
            std::_Exit(mismatches.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    const std::filesystem::path castle = base() / "c" / "PICS" / "CASTLE.RLE";
    // Each link of a chain answers to what the chain leads to: the stranger's first link is not
    // vouched for by the second link's owner owning the file.
    ASSERT_EQ(::lchown(castle.c_str(), kOther, kOthersGroup), 0);
    std::filesystem::create_symlink("PICS/CASTLE.RLE", base() / "c" / "SECOND");
    std::filesystem::create_symlink("SECOND", base() / "c" / "FIRST");
    ASSERT_EQ(::lchown((base() / "c" / "SECOND").c_str(), kOther, kOthersGroup), 0);
    ASSERT_EQ(::lchown((base() / "c" / "FIRST").c_str(), kStranger, kStrangersGroup), 0);
    EXPECT_TRUE(inspectEntry(root, "SECOND").has_value());
    EXPECT_FALSE(inspectEntry(root, "FIRST").has_value());
    // A stranger's link to a folder on the way counts on its own, too.
    std::filesystem::create_symlink("SUB/CASTLE.RLE", base() / "c" / "THROUGH");
    std::filesystem::create_symlink("PICS", base() / "c" / "SUB");
    ASSERT_EQ(::lchown((base() / "c" / "SUB").c_str(), kStranger, kStrangersGroup), 0);
    EXPECT_FALSE(inspectEntry(root, "THROUGH").has_value());
}

}  // namespace
}  // namespace tavro::testing
