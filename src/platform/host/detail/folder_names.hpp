// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// A host folder's visible names, each with the DOS name it shows as.
struct FolderName {
    std::string hostName;
    std::string dosName;
};

// What a look-up can tell without the aliases of the whole folder: `settled` with the answer,
// or not settled when only the whole folder's names can say.
struct QuickLookUp {
    bool settled = false;
    std::optional<FolderName> name;
    // The entry's status, not following a link, when the look-up took one at the name found.
    std::optional<struct stat> status;
};

class FolderNames {
  public:
    // The name a user's text stands for (its DOS name or alias first, then the host name
    // itself, both ignoring case), and the entry of a host name, as far as they are settled
    // without aliases, so that a plain name such as FILES.DAT in a root of 100,000 entries
    // needs no whole folder in memory: an upper-case 8.3 name that is there costs one look at
    // it, another plain name one pass over the names. A name that needs an alias is left to
    // the folder's whole table.
    static QuickLookUp quickLookUp(int folderDescriptor, std::string_view typed);
    static QuickLookUp quickLookUpHostName(int folderDescriptor, std::string_view hostName);
};

}  // namespace tavro
