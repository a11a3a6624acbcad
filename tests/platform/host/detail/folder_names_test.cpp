// SPDX-License-Identifier: MIT
#include "platform/host/detail/folder_names.hpp"

#include "platform/host/detail/folder_listing.hpp"
#include "platform/host/host_folder_volume.hpp"

#include <string>
#include <vector>

#include "support/alias_oracle.hpp"
#include "support/host_fixture.hpp"

namespace tavro::testing {
namespace {

std::string shown(const std::optional<FolderName>& name) {
    return name ? name->hostName + " -> " + name->dosName : "(none)";
}

std::string shown(const std::optional<VolumeEntry>& entry) {
    return entry ? entry->hostName + " -> " + entry->dosName : "(none)";
}

std::string shown(const FolderName* name) {
    return name != nullptr ? name->hostName + " -> " + name->dosName : "(none)";
}

// The drive's look-ups (one pass where that settles it, else the whole folder), and the kept
// table of a listing, against the whole folder's names, for
// every kind of typed name: plain names held by one of several case variants, a plain name
// looking like an alias, aliases, long host names typed exactly or in another case, and names
// that are not there.
class FolderLookUp : public HostFixture {};

TEST_F(FolderLookUp, AgreesWithTheWholeFolder) {
    const std::filesystem::path folder = this->folder("c/MIX");
    for (const char* name :
         {"files.dat", "FILES.DAT", "Files.dat", "PROGRA~1.TXT", "Program Files.txt",
          "program files.TXT", "readme", "Long Name", "OLD"}) {
        file("c/MIX/" + std::string(name), "");
    }
    file("c/MIX/.hidden", "");
    const std::optional<WholeFolderNames> names = WholeFolderNames::read(folder);
    ASSERT_TRUE(names.has_value());
    const HostFolder here = opened(folder);
    const Expected<std::shared_ptr<FolderTable>, SystemError> read =
        FolderTable::read(here.descriptor(), &here);
    ASSERT_TRUE(read);
    const std::shared_ptr<const FolderTable> table = *read;
    for (const char* typed :
         {"files.dat", "FILES.DAT", "Files.dat", "fILES.dAT", "FILES~1.DAT", "PROGRA~1.TXT",
          "progra~2.txt", "Program Files.txt", "PROGRAM FILES.TXT", "README", "long name",
          "Long Name", "old", "missing", "MISSING.TXT", ".hidden", ""}) {
        // A volume of its own for each name: no table kept from an earlier look-up answers.
        HostFolderVolume volume(folder);
        const Expected<FolderHandle, std::string> root = volume.root();
        ASSERT_TRUE(root);
        EXPECT_EQ(shown(volume.find(*root, typed)), shown(names->find(typed))) << "typed " << typed;
        EXPECT_EQ(shown(table->find(typed)), shown(names->find(typed))) << "typed " << typed;
    }
    for (const FolderName& name : names->names()) {
        HostFolderVolume volume(folder);
        const Expected<FolderHandle, std::string> root = volume.root();
        ASSERT_TRUE(root);
        EXPECT_EQ(shown(volume.findHostName(*root, name.hostName)), shown(&name));
        EXPECT_EQ(shown(table->findHostName(name.hostName)), shown(&name));
    }
    for (const char* hostName : {"missing", "FILES.dat", ".hidden"}) {
        HostFolderVolume volume(folder);
        const Expected<FolderHandle, std::string> root = volume.root();
        ASSERT_TRUE(root);
        EXPECT_EQ(shown(volume.findHostName(*root, hostName)),
                  shown(names->findHostName(hostName)));
        EXPECT_EQ(shown(table->findHostName(hostName)), shown(names->findHostName(hostName)));
    }
}

}  // namespace
}  // namespace tavro::testing
