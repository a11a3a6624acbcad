#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_walk.hpp"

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
};

class FolderNames {
  public:
    // The name a user's text stands for: its DOS name or alias first, then the host name
    // itself, both ignoring case (of host names that differ only in case, the first in byte
    // order). Without reading the whole folder into memory when the answer is a plain 8.3 name
    // (such as FILES.DAT in a drive's root of 100,000 entries): one pass over the names settles
    // it. Only a name that needs an alias takes the whole folder, and then about 16 bytes per
    // name and the long names. nullopt when nothing matches or the folder cannot be read.
    static std::optional<FolderName> lookUp(int folderDescriptor, std::string_view typed);
    // The entry of a host name, with its DOS name.
    static std::optional<FolderName> lookUpHostName(int folderDescriptor,
                                                    std::string_view hostName);
    // The parts of lookUp and lookUpHostName that need no aliases: an upper-case 8.3 name that
    // is there costs one look at it, another plain name one pass over the names.
    static QuickLookUp quickLookUp(int folderDescriptor, std::string_view typed);
    static QuickLookUp quickLookUpHostName(int folderDescriptor, std::string_view hostName);
};

// Whether a canonical path is the canonical `root` or lies below it.
bool liesWithin(const std::filesystem::path& canonicalPath,
                const std::filesystem::path& canonicalRoot);

// The canonical form of a host path, or nullopt when it cannot be resolved.
std::optional<std::filesystem::path> canonicalPath(const std::filesystem::path& path);

}  // namespace tavro
