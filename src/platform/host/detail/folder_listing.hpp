// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/detail/folder_names.hpp"
#include "platform/host/host_walk.hpp"

namespace tavro {

// One line's worth of a folder listing.
using ListedEntry = VolumeEntry;

class FolderRecords;

// Every visible name of one folder with the DOS name that `FolderNames` gives it, read once,
// in about 16 bytes per name plus the long names, so that a folder of 100,000 entries takes a
// few MiB. What a listing computed serves the look-ups that follow it.
class FolderTable {
  public:
    // Reads the folder open as `folderDescriptor`. With `folder` (the same folder) each name's
    // kind is looked at too, so that the table can be listed. The errno when the folder cannot
    // be read.
    static Expected<std::shared_ptr<FolderTable>, SystemError> read(int folderDescriptor,
                                                                    const HostFolder* folder);
    ~FolderTable();
    FolderTable(const FolderTable&) = delete;
    FolderTable& operator=(const FolderTable&) = delete;

    // Gives `each` every visible folder and regular file of `folder` (the folder read, with
    // kinds), folders first, then files, each in order of their DOS names.
    void list(const HostFolder& folder, const std::function<void(const ListedEntry&)>& each) const;

    // What FolderNames::find and FolderNames::findHostName give over the same names.
    std::optional<FolderName> find(std::string_view typed) const;
    std::optional<FolderName> findHostName(std::string_view hostName) const;

    void forEachName(
        const std::function<void(std::string_view hostName, std::string_view dosName)>& each) const;

  private:
    explicit FolderTable(std::unique_ptr<FolderRecords> records);
    std::unique_ptr<FolderRecords> records_;
};

// Gives `each` every visible folder and regular file of `folder`, folders first, then files,
// each in order of their DOS names. Reads the folder once. The table it listed, or the errno
// when the folder cannot be read.
Expected<std::shared_ptr<const FolderTable>, SystemError> listFolderEntries(
    const HostFolder& folder, const std::function<void(const ListedEntry&)>& each);

// The DOS names of one folder's host names (all different), in the order given: the
// upper-cased name when that is a valid 8.3 name that no other name holds first, else an alias
// such as PROGRA~1.TXT, handed out in byte order of the host names so that the result does not
// depend on the folder's order; "" for a hidden name (isHiddenHostName), which the listing
// never shows. What the listing gives, without a folder: for tests and fuzzing.
std::vector<std::string> folderDosNames(const std::vector<std::string>& hostNames);

}  // namespace tavro
