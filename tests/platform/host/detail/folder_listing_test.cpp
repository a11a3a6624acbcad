// SPDX-License-Identifier: MIT
#include "platform/host/detail/folder_listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/host/detail/folder_names.hpp"
#include "support/alias_oracle.hpp"
#include "support/host_fixture.hpp"

namespace tavro::testing {
namespace {

struct Line {
    std::string hostName;
    std::string dosName;
    EntryKind kind;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << line.hostName << " -> " << line.dosName
               << (line.kind == EntryKind::Folder ? " <DIR>" : "");
}

class FolderListing : public HostFixture {
  protected:
    // The listing as the oracle names the entries, with what each is found by the standard
    // library's own resolution of links (inside the drive, a folder or a regular file): folders
    // first, then files, by DOS name.
    std::vector<Line> expected(const std::filesystem::path& folder) {
        std::vector<Line> lines;
        const std::optional<WholeFolderNames> names = WholeFolderNames::read(folder);
        EXPECT_TRUE(names.has_value());
        const std::filesystem::path root = std::filesystem::canonical(base());
        for (const FolderName& name : names->names()) {
            std::error_code error;
            const std::filesystem::path target =
                std::filesystem::canonical(folder / name.hostName, error);
            const bool inside = target == root || target.string().starts_with(root.string() + "/");
            if (error || !inside) {
                continue;
            }
            if (std::filesystem::is_directory(target)) {
                lines.push_back({name.hostName, name.dosName, EntryKind::Folder});
            } else if (std::filesystem::is_regular_file(target)) {
                lines.push_back({name.hostName, name.dosName, EntryKind::File});
            }
        }
        std::sort(lines.begin(), lines.end(), [](const Line& left, const Line& right) {
            if (left.kind != right.kind) {
                return left.kind == EntryKind::Folder;
            }
            return left.dosName < right.dosName;
        });
        return lines;
    }

    std::vector<Line> listed(const std::filesystem::path& folder) {
        std::vector<Line> lines;
        EXPECT_TRUE(listFolderEntries(opened(folder), [&lines](const ListedEntry& entry) {
            lines.push_back({entry.hostName, entry.dosName, entry.facts.kind});
        }));
        return lines;
    }
};

// Names that fight over the same DOS names: plain names differing only in case, a plain name
// that looks like an alias, long names of one stem past ~9 (the base shortens), two stems that
// shorten to the same text, and names that take aliases without being listed.
TEST_F(FolderListing, GivesTheNamesAndOrderOfTheWholeFolderReading) {
    const std::filesystem::path folder = this->folder("c/PICS");
    for (const char* name :
         {"a.txt", "A.TXT", "A.txt", "PROGRA~1.TXT", "Readme", "readme", "~tilde", "x"}) {
        file("c/PICS/" + std::string(name), "1234");
    }
    for (int index = 0; index < 12; ++index) {
        file("c/PICS/Program Files " + std::to_string(index) + ".txt", "");
        file("c/PICS/PROGRB long " + std::to_string(index) + ".txt", "");
    }
    this->folder("c/PICS/Long folder name");
    this->folder("c/PICS/OLD");
    this->folder("c/PICS/old.v2");
    ASSERT_EQ(::symlink("OLD", (folder / "link to old").c_str()), 0);
    ASSERT_EQ(::symlink("/", (folder / "escaping link").c_str()), 0);
    ASSERT_EQ(::symlink("gone", (folder / "dangling link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder / "a pipe.txt").c_str(), 0600), 0);
    file("c/PICS/.hidden", "");

    const std::vector<Line> lines = listed(folder);
    EXPECT_EQ(lines, expected(folder));
    // Spot checks that the comparison is not between two empty lists.
    ASSERT_GE(lines.size(), 30u);
    EXPECT_EQ(lines.front().kind, EntryKind::Folder);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const Line& line) { return line.dosName == "PROGR~10.TXT"; }));
}

// Many random names over a small alphabet: clashes of every kind, across many initials.
TEST_F(FolderListing, RandomNamesAgreeWithTheWholeFolderReading) {
    const std::filesystem::path folder = this->folder("c/MANY");
    std::mt19937 random(5);
    const std::string alphabet = "aAbB~ ._1";
    std::set<std::string> made;
    for (int index = 0; index < 3000; ++index) {
        std::string name;
        const int length = 1 + static_cast<int>(random() % 14);
        for (int at = 0; at < length; ++at) {
            name += alphabet[random() % alphabet.size()];
        }
        if (name.front() == '.' || !made.insert(name).second) {
            continue;
        }
        if (random() % 10 == 0) {
            std::filesystem::create_directory(folder / name);
        } else {
            file("c/MANY/" + name, "");
        }
    }
    const std::vector<Line> lines = listed(folder);
    EXPECT_GT(lines.size(), 1000u);
    EXPECT_EQ(lines, expected(folder));
}

TEST_F(FolderListing, EmptyAndUnreadableFolders) {
    const std::filesystem::path folder = this->folder("c/EMPTY");
    EXPECT_TRUE(listed(folder).empty());

    // A descriptor that is no folder stands for a folder that cannot be read.
    const Expected<std::shared_ptr<FolderTable>, SystemError> read = FolderTable::read(-1, nullptr);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.failure().code, EBADF);
}

}  // namespace
}  // namespace tavro::testing
