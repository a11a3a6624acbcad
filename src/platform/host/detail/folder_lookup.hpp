// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/detail/folder_names.hpp"
#include "platform/host/detail/folder_records.hpp"

namespace tavro::folder_records {

// Look-ups over a folder's records once their DOS names are given and they are in the
// listing's order.
class RecordLookup {
  public:
    explicit RecordLookup(const RecordTable& table) : table_(table) {}

    // FolderNames::find: the DOS name or alias first (DOS names are upper case and no two are
    // alike), then the host name exactly, then ignoring case, the first in byte order.
    std::optional<FolderName> find(std::string_view typed) const;
    std::optional<FolderName> findHostName(std::string_view hostName) const;

  private:
    FolderName nameOf(const Record& record) const;
    // By binary search within each kind.
    const Record* byDosName(std::string_view upper) const;
    std::optional<FolderName> byHostName(std::string_view wanted, bool ignoringCase) const;
    void buildHostIndex() const;

    const RecordTable& table_;
    mutable std::vector<std::uint32_t> hostSlots_;
};

}  // namespace tavro::folder_records
