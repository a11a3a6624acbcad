// SPDX-License-Identifier: MIT
#include "platform/host/detail/folder_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/dos_names.hpp"
#include "platform/host/detail/short_names.hpp"
#include "platform/host/host_walk.hpp"

namespace tavro {

namespace {

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        auto upper = [](char character) {
            return character >= 'a' && character <= 'z' ? static_cast<char>(character - 32)
                                                        : character;
        };
        if (upper(left[index]) != upper(right[index])) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// One pass over a folder's visible names for the plain name `upper` (upper case): which host
// name holds it as its DOS name (the first in byte order of those that differ only in case)
// and whether some host name equals `typed` exactly.
struct PlainNameScan {
    bool readable = false;
    std::optional<std::string> holder;
    bool exact = false;
};

PlainNameScan scanForPlainName(int folderDescriptor, std::string_view upper,
                               std::string_view typed) {
    PlainNameScan scan;
    const Expected<DirectoryStream, SystemError> directory = readFolder(folderDescriptor);
    if (!directory) {
        return scan;
    }
    scan.readable = true;
    while (const dirent* entry = ::readdir(directory->get())) {
        const std::string_view hostName = entry->d_name;
        if (isHiddenHostName(hostName) || hostName.size() != typed.size() ||
            !equalIgnoringCase(hostName, typed)) {
            continue;
        }
        scan.exact = scan.exact || hostName == typed;
        if (isShortName(hostName) && upperAscii(hostName) == upper &&
            (!scan.holder || hostName < *scan.holder)) {
            scan.holder = std::string(hostName);
        }
    }
    return scan;
}

// An upper-case 8.3 host name comes first in byte order among the names that differ from it only
// in case, so it always keeps its name as its DOS name: when it is there, nothing else of the
// folder need be read. Most names of a DOS tree are such names.
// The status from that one look comes along, so that the entry need not be looked at again.
std::optional<struct stat> holdsItsOwnName(int folderDescriptor, std::string_view hostName) {
    if (!isShortName(hostName) || upperAscii(hostName) != hostName) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstatat(folderDescriptor, std::string(hostName).c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
        0) {
        return std::nullopt;
    }
    return status;
}

}  // namespace

QuickLookUp FolderNames::quickLookUp(int folderDescriptor, std::string_view typed) {
    // An alias always holds a '~', and only a plain name can be the DOS name typed; anything
    // else needs the whole folder's aliases.
    if (typed.find('~') != std::string_view::npos || !isShortName(typed)) {
        return {};
    }
    const std::string upper = upperAscii(typed);
    if (std::optional<struct stat> status = holdsItsOwnName(folderDescriptor, upper)) {
        return {true, FolderName{upper, upper}, status};
    }
    // Any host name equal to a plain name ignoring case is a plain name too, so the holder of
    // the DOS name is among them: one pass settles it.
    const PlainNameScan scan = scanForPlainName(folderDescriptor, upper, typed);
    if (scan.holder) {
        return {true, FolderName{*scan.holder, upper}, std::nullopt};
    }
    return {true, std::nullopt, std::nullopt};
}

QuickLookUp FolderNames::quickLookUpHostName(int folderDescriptor, std::string_view hostName) {
    if (std::optional<struct stat> status = holdsItsOwnName(folderDescriptor, hostName)) {
        return {true, FolderName{std::string(hostName), std::string(hostName)}, status};
    }
    if (!isShortName(hostName)) {
        return {};
    }
    const std::string upper = upperAscii(hostName);
    const PlainNameScan scan = scanForPlainName(folderDescriptor, upper, hostName);
    if (!scan.readable || !scan.exact) {
        return {true, std::nullopt, std::nullopt};
    }
    if (scan.holder == hostName) {
        return {true, FolderName{std::string(hostName), upper}, std::nullopt};
    }
    // A case variant took its DOS name: its alias needs the whole folder.
    return {};
}

}  // namespace tavro
