// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/detail/folder_names.hpp"

// The alias rules written the plain way, over a whole folder's names held in memory: the
// oracle the program's packed listing records are checked against.
namespace tavro::testing {

// The DOS names of one folder's host names, in the order given: the upper-cased name when that
// is a valid, unused 8.3 name, else an alias such as PROGRA~1.TXT; "" for a hidden name (a dot
// first, or longer than 255 bytes), which no folder shows. Names are handed out in byte order
// of the host names, so the result does not depend on the input order.
std::vector<std::string> oracleDosNames(const std::vector<std::string>& hostNames);

// A host folder's visible names read whole, each with its DOS name from oracleDosNames.
class WholeFolderNames {
  public:
    // nullopt (with errno in `errorCode`) when the folder cannot be read.
    static std::optional<WholeFolderNames> read(const std::filesystem::path& folder,
                                                int* errorCode = nullptr);

    // The name a user's text stands for: its DOS name or alias first, then the host name
    // itself, both ignoring case (of host names that differ only in case, the first in byte
    // order).
    const FolderName* find(std::string_view typed) const;
    const FolderName* findHostName(std::string_view hostName) const;
    const std::vector<FolderName>& names() const { return names_; }

  private:
    std::vector<FolderName> names_;
};

}  // namespace tavro::testing
