// SPDX-License-Identifier: MIT
#include "platform/host/detail/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/dos_names.hpp"
#include "platform/host/detail/folder_aliases.hpp"
#include "platform/host/detail/folder_lookup.hpp"
#include "platform/host/detail/short_names.hpp"

namespace tavro {

using folder_records::Kind;
using folder_records::Record;

// A folder's names in three steps: read (here), named (giveDosNames), then listed and looked up
// in (RecordLookup).
class FolderRecords {
  public:
    // Without a `folder` nothing is looked at beyond the names.
    explicit FolderRecords(const HostFolder* folder) : folder_(folder), lookup_(table_) {}
    FolderRecords(const FolderRecords&) = delete;
    FolderRecords& operator=(const FolderRecords&) = delete;

    // ENOMEM when a name does not fit.
    Expected<Success, SystemError> read(DIR* directory) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string_view hostName = entry->d_name;
            if (isHiddenHostName(hostName)) {
                continue;
            }
            Expected<Success, SystemError> added = add(
                hostName, folder_ != nullptr ? kindOf(hostName, entry->d_type) : Kind::Unlisted);
            if (!added) {
                return added;
            }
        }
        return Success{};
    }

    // One visible name; ENOMEM when it does not fit.
    Expected<Success, SystemError> add(std::string_view hostName, Kind kind) {
        Record record;
        record.setKind(kind);
        if (isShortName(hostName)) {
            record.setDos(upperAscii(hostName));
            record.setReference(folder_records::lowerCaseMask(hostName));
        } else {
            const Expected<std::uint32_t, SystemError> offset = table_.arena.add(hostName);
            if (!offset) {
                return offset.failure();
            }
            record.set(Record::kInArena | Record::kNeedsAlias);
            record.setReference(*offset);
            // Until its alias is known the DOS name holds just the alias's initial.
            record.setDos(std::string(1, aliasInitial(hostName)));
        }
        table_.records.push_back(record);
        return Success{};
    }

    // The DOS names the listing gives over the whole folder, then the records in the
    // listing's order.
    Expected<Success, SystemError> assignNames() { return folder_records::giveDosNames(table_); }

    void list(const HostFolder& folder, const std::function<void(const ListedEntry&)>& each) const {
        const std::size_t listed = table_.kindStart[static_cast<std::size_t>(Kind::Unlisted)];
        for (std::size_t index = 0; index < listed; ++index) {
            const Record& record = table_.records[index];
            std::string host = table_.hostName(record);
            if (std::optional<EntryFacts> facts = inspectEntry(folder, host)) {
                each(ListedEntry{std::move(host), std::string(record.dos()), *facts});
            }
        }
    }

    template <typename Each>
    void forEachName(Each each) const {
        for (const Record& record : table_.records) {
            each(table_.hostName(record), record.dos());
        }
    }

    std::optional<FolderName> find(std::string_view typed) const { return lookup_.find(typed); }

    std::optional<FolderName> findHostName(std::string_view hostName) const {
        return lookup_.findHostName(hostName);
    }

  private:
    Kind kindOf(std::string_view hostName, unsigned char type) const {
        if (type == DT_DIR) {
            return Kind::Folder;
        }
        if (type == DT_REG) {
            return Kind::File;
        }
        if (type != DT_LNK && type != DT_UNKNOWN) {
            return Kind::Unlisted;
        }
        const std::optional<EntryFacts> facts = inspectEntry(*folder_, hostName);
        if (!facts) {
            return Kind::Unlisted;
        }
        return facts->kind == EntryKind::Folder ? Kind::Folder : Kind::File;
    }

    const HostFolder* folder_;
    folder_records::RecordTable table_;
    folder_records::RecordLookup lookup_;
};

FolderTable::FolderTable(std::unique_ptr<FolderRecords> records) : records_(std::move(records)) {}
FolderTable::~FolderTable() = default;

Expected<std::shared_ptr<FolderTable>, SystemError> FolderTable::read(int folderDescriptor,
                                                                      const HostFolder* folder) {
    Expected<DirectoryStream, SystemError> directory = readFolder(folderDescriptor);
    if (!directory) {
        return directory.failure();
    }
    auto records = std::make_unique<FolderRecords>(folder);
    if (Expected<Success, SystemError> read = records->read(directory->get()); !read) {
        return read.failure();
    }
    directory->reset();
    if (Expected<Success, SystemError> named = records->assignNames(); !named) {
        return named.failure();
    }
    return std::shared_ptr<FolderTable>(new FolderTable(std::move(records)));
}

void FolderTable::list(const HostFolder& folder,
                       const std::function<void(const ListedEntry&)>& each) const {
    records_->list(folder, each);
}

std::optional<FolderName> FolderTable::find(std::string_view typed) const {
    return records_->find(typed);
}

std::optional<FolderName> FolderTable::findHostName(std::string_view hostName) const {
    return records_->findHostName(hostName);
}

void FolderTable::forEachName(
    const std::function<void(std::string_view, std::string_view)>& each) const {
    records_->forEachName(
        [&each](const std::string& host, std::string_view dos) { each(host, dos); });
}

Expected<std::shared_ptr<const FolderTable>, SystemError> listFolderEntries(
    const HostFolder& folder, const std::function<void(const ListedEntry&)>& each) {
    Expected<std::shared_ptr<FolderTable>, SystemError> table =
        FolderTable::read(folder.descriptor(), &folder);
    if (!table) {
        return table.failure();
    }
    (*table)->list(folder, each);
    return std::shared_ptr<const FolderTable>(std::move(*table));
}

std::vector<std::string> folderDosNames(const std::vector<std::string>& hostNames) {
    FolderRecords records(nullptr);
    for (const std::string& hostName : hostNames) {
        if (!isHiddenHostName(hostName) && !records.add(hostName, Kind::Unlisted)) {
            return {};
        }
    }
    if (!records.assignNames()) {
        return {};
    }
    std::unordered_map<std::string, std::string> dosNameOf;
    dosNameOf.reserve(hostNames.size());
    records.forEachName([&dosNameOf](std::string_view hostName, std::string_view dosName) {
        dosNameOf.emplace(hostName, dosName);
    });
    std::vector<std::string> dosNames;
    dosNames.reserve(hostNames.size());
    for (const std::string& hostName : hostNames) {
        dosNames.push_back(dosNameOf[hostName]);
    }
    return dosNames;
}

}  // namespace tavro
