#include "platform/host/host_folder.hpp"

#include "platform/host/folder_listing.hpp"

#include <string>
#include <vector>

#include "support/alias_oracle.hpp"
#include "support/shell_fixture.hpp"

namespace tavro::testing {
namespace {

std::string shown(const std::optional<FolderName>& name) {
    return name ? name->hostName + " -> " + name->dosName : "(none)";
}

std::string shown(const FolderName* name) {
    return name != nullptr ? name->hostName + " -> " + name->dosName : "(none)";
}

// The one-pass look-ups, and the kept table of a listing, against the whole folder's names, for
// every kind of typed name: plain names held by one of several case variants, a plain name
// looking like an alias, aliases, long host names typed exactly or in another case, and names
// that are not there.
class FolderLookUp : public ShellFixture {};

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
    const std::shared_ptr<const FolderTable> table = FolderTable::read(here.descriptor(), &here);
    ASSERT_NE(table, nullptr);
    for (const char* typed :
         {"files.dat", "FILES.DAT", "Files.dat", "fILES.dAT", "FILES~1.DAT", "PROGRA~1.TXT",
          "progra~2.txt", "Program Files.txt", "PROGRAM FILES.TXT", "README", "long name",
          "Long Name", "old", "missing", "MISSING.TXT", ".hidden", ""}) {
        EXPECT_EQ(shown(FolderNames::lookUp(here.descriptor(), typed)), shown(names->find(typed)))
            << "typed " << typed;
        EXPECT_EQ(shown(table->find(typed)), shown(names->find(typed))) << "typed " << typed;
    }
    for (const FolderName& name : names->names()) {
        EXPECT_EQ(shown(FolderNames::lookUpHostName(here.descriptor(), name.hostName)),
                  shown(&name));
        EXPECT_EQ(shown(table->findHostName(name.hostName)), shown(&name));
    }
    for (const char* hostName : {"missing", "FILES.dat", ".hidden"}) {
        EXPECT_EQ(shown(FolderNames::lookUpHostName(here.descriptor(), hostName)),
                  shown(names->findHostName(hostName)));
        EXPECT_EQ(shown(table->findHostName(hostName)), shown(names->findHostName(hostName)));
    }
}

TEST_F(FolderLookUp, UnreadableFolderFindsNothing) {
    EXPECT_FALSE(FolderNames::lookUp(-1, "FILES.DAT").has_value());
    EXPECT_FALSE(FolderNames::lookUpHostName(-1, "FILES.DAT").has_value());
}

}  // namespace
}  // namespace tavro::testing
