#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_folder.hpp"

namespace tavro {

// One line's worth of a folder listing.
using ListedEntry = VolumeEntry;

// Gives `each` every visible folder and regular file of `folder`,
// folders first, then files, each in order of their DOS names, the names being those that
// `FolderNames` gives. Reads the folder once and keeps about 16 bytes per entry plus the long
// names, so that a folder of 100,000 entries lists in a few MiB. False (with errno in
// `errorCode`) when the folder cannot be read.
bool listFolderEntries(const HostFolder& folder,
                       const std::function<void(const ListedEntry&)>& each,
                       int* errorCode = nullptr);

// The DOS names of one folder's visible host names (all different), in the order given: the
// upper-cased name when that is a valid 8.3 name that no other name holds first, else an alias
// such as PROGRA~1.TXT, handed out in byte order of the host names so that the result does not
// depend on the folder's order. What the listing gives, without a folder: for tests and fuzzing.
std::vector<std::string> folderDosNames(const std::vector<std::string>& hostNames);

// Every visible name of the folder open as `folderDescriptor` with the DOS name that `FolderNames`
// gives it, from the same compact records: for a look-up in a huge folder that cannot be settled in
// one pass. False when the folder cannot be read.
bool forEachFolderName(
    int folderDescriptor,
    const std::function<void(std::string_view hostName, std::string_view dosName)>& each);

}  // namespace tavro
