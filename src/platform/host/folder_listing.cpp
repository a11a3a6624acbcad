#include "platform/host/folder_listing.hpp"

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

#include "platform/host/short_names.hpp"

namespace tavro {

namespace {

// From this many names on an alias number can reach seven digits and lose its initial (see
// aliasInitial); all aliases are then handed out as one group.
constexpr std::size_t kMostGroupedNames = 1000000;

// In sort order: folders are listed first, then files; the rest only hold names.
enum class Kind : std::uint32_t { Folder = 0, File = 1, Unlisted = 2 };

// One visible name in 16 bytes: its DOS name (NUL-padded; a long name's alias is known only
// later) and where its host name is: in the arena, or rebuilt from the DOS name and a mask of
// the letters that were lower case.
struct Record {
    static constexpr std::uint32_t kReferenceBits = 28;
    static constexpr std::uint32_t kReferenceMask = (1U << kReferenceBits) - 1;
    static constexpr std::uint32_t kInArena = 1U << 28;
    static constexpr std::uint32_t kNeedsAlias = 1U << 29;

    std::array<char, 12> dosName{};
    std::uint32_t packed = 0;  // reference, flags, kind in the top two bits

    Kind kind() const { return static_cast<Kind>(packed >> 30); }
    void setKind(Kind kind) {
        packed = (packed & ~(3U << 30)) | static_cast<std::uint32_t>(kind) << 30;
    }
    bool has(std::uint32_t flag) const { return (packed & flag) != 0; }
    void set(std::uint32_t flag) { packed |= flag; }
    std::uint32_t reference() const { return packed & kReferenceMask; }
    void setReference(std::uint32_t reference) {
        packed = (packed & ~kReferenceMask) | (reference & kReferenceMask);
    }
    std::string_view dos() const {
        return {dosName.data(), ::strnlen(dosName.data(), dosName.size())};
    }
    void setDos(std::string_view text) {
        dosName.fill('\0');
        std::memcpy(dosName.data(), text.data(), std::min(text.size(), dosName.size()));
    }
};
static_assert(sizeof(Record) == 16);

// Host names laid end to end in blocks, each after a length byte; blocks never move, so no
// name is ever copied twice and growth never needs the old and the new block at once.
class NameArena {
  public:
    std::optional<std::uint32_t> add(std::string_view name) {
        const std::size_t needed = name.size() + 1;
        if (blocks_.empty() || used_ + needed > kBlockSize) {
            if ((blocks_.size() + 1) * kBlockSize > Record::kReferenceMask) {
                return std::nullopt;
            }
            blocks_.push_back(std::make_unique<char[]>(kBlockSize));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        at[0] = static_cast<char>(name.size());
        std::memcpy(at + 1, name.data(), name.size());
        const std::size_t offset = (blocks_.size() - 1) * kBlockSize + used_;
        used_ += needed;
        return static_cast<std::uint32_t>(offset);
    }

    std::string_view at(std::uint32_t offset) const {
        const char* start = blocks_[offset / kBlockSize].get() + offset % kBlockSize;
        return {start + 1, static_cast<unsigned char>(start[0])};
    }

  private:
    static constexpr std::size_t kBlockSize = 64 * 1024;  // more than any name (255 bytes)
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
};

// Byte order, as the names compare as texts; the NUL padding puts a shorter name first.
bool dosBefore(const Record& left, const Record& right) {
    return std::memcmp(left.dosName.data(), right.dosName.data(), left.dosName.size()) < 0;
}

std::uint32_t lowerCaseMask(std::string_view shortName) {
    std::uint32_t mask = 0;
    for (std::size_t index = 0; index < shortName.size(); ++index) {
        if (shortName[index] >= 'a' && shortName[index] <= 'z') {
            mask |= 1U << index;
        }
    }
    return mask;
}

class FolderRecords {
  public:
    // Without a `folder` nothing is looked at beyond the names.
    explicit FolderRecords(const HostFolder* folder) : folder_(folder) {}

    // False with errno when a name does not fit.
    // Without `withKinds` every name counts as unlisted, which spares the look at links.
    bool read(DIR* directory, bool withKinds = true) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string_view hostName = entry->d_name;
            if (isHiddenHostName(hostName)) {
                continue;
            }
            if (!add(hostName, withKinds ? kindOf(hostName, entry->d_type) : Kind::Unlisted)) {
                return false;
            }
        }
        return true;
    }

    // One visible name; false with errno when it does not fit.
    bool add(std::string_view hostName, Kind kind) {
        Record record;
        record.setKind(kind);
        if (isShortName(hostName)) {
            record.setDos(upperAscii(hostName));
            record.setReference(lowerCaseMask(hostName));
        } else {
            const std::optional<std::uint32_t> offset = arena_.add(hostName);
            if (!offset) {
                errno = ENOMEM;
                return false;
            }
            record.set(Record::kInArena | Record::kNeedsAlias);
            record.setReference(*offset);
            // Until its alias is known the DOS name holds just the alias's initial.
            record.setDos(std::string(1, aliasInitial(hostName)));
        }
        records_.push_back(record);
        return true;
    }

    // The DOS names as assignDosNames gives them over the whole folder.
    bool assignNames() {
        if (!keepPlainNames()) {
            return false;
        }
        // The names kept first, then those that need an alias, by initial and then in byte order
        // of their host names (all in the arena by now), the order aliases are handed out in.
        const bool byInitial = records_.size() < kMostGroupedNames;
        std::sort(records_.begin(), records_.end(), [&](const Record& left, const Record& right) {
            const bool leftKept = !left.has(Record::kNeedsAlias);
            const bool rightKept = !right.has(Record::kNeedsAlias);
            if (leftKept || rightKept) {
                return leftKept && !rightKept;
            }
            if (byInitial && left.dosName[0] != right.dosName[0]) {
                return static_cast<unsigned char>(left.dosName[0]) <
                       static_cast<unsigned char>(right.dosName[0]);
            }
            return arena_.at(left.reference()) < arena_.at(right.reference());
        });
        plainCount_ = static_cast<std::size_t>(
            std::find_if(records_.begin(), records_.end(),
                         [](const Record& record) { return record.has(Record::kNeedsAlias); }) -
            records_.begin());
        for (std::size_t start = plainCount_; start < records_.size();) {
            std::size_t end = start + 1;
            while (end < records_.size() &&
                   (!byInitial || records_[end].dosName[0] == records_[start].dosName[0])) {
                ++end;
            }
            aliasGroup(start, end, byInitial);
            start = end;
        }
        return true;
    }

    template <typename Each>
    void list(Each each) {
        std::sort(records_.begin(), records_.end(), [](const Record& left, const Record& right) {
            if (left.kind() != right.kind()) {
                return left.kind() < right.kind();
            }
            return dosBefore(left, right);
        });
        for (const Record& record : records_) {
            if (record.kind() == Kind::Unlisted) {
                break;
            }
            std::string host(hostName(record));
            if (std::optional<EntryFacts> facts = inspectEntry(*folder_, host)) {
                each(ListedEntry{std::move(host), std::string(record.dos()), *facts});
            }
        }
    }

    // Every name, listed or not, with its DOS name, in the order assignNames left them.
    template <typename Each>
    void forEachName(Each each) const {
        for (const Record& record : records_) {
            each(hostName(record), record.dos());
        }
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

    std::string hostName(const Record& record) const {
        if (record.has(Record::kInArena)) {
            return std::string(arena_.at(record.reference()));
        }
        std::string host(record.dos());
        for (std::size_t index = 0; index < host.size(); ++index) {
            if ((record.reference() >> index & 1U) != 0) {
                host[index] = static_cast<char>(host[index] - 'A' + 'a');
            }
        }
        return host;
    }

    // Of plain names that differ only in case the first in byte order keeps its name; the
    // others need an alias, and their host names move to the arena, as the alias will take
    // the place they are rebuilt from.
    bool keepPlainNames() {
        std::sort(records_.begin(), records_.end(),
                  [this](const Record& left, const Record& right) {
                      const bool leftPlain = !left.has(Record::kNeedsAlias);
                      const bool rightPlain = !right.has(Record::kNeedsAlias);
                      if (leftPlain != rightPlain) {
                          return leftPlain;
                      }
                      if (!leftPlain || left.dosName != right.dosName) {
                          return left.dosName < right.dosName;
                      }
                      return hostName(left) < hostName(right);
                  });
        const std::size_t plainCount = static_cast<std::size_t>(
            std::find_if(records_.begin(), records_.end(),
                         [](const Record& record) { return record.has(Record::kNeedsAlias); }) -
            records_.begin());
        for (std::size_t index = 1; index < plainCount; ++index) {
            if (records_[index].dosName == records_[index - 1].dosName) {
                records_[index].set(Record::kNeedsAlias);
            }
        }
        for (Record& record : records_) {
            if (record.has(Record::kNeedsAlias) && !record.has(Record::kInArena)) {
                const std::optional<std::uint32_t> offset = arena_.add(hostName(record));
                if (!offset) {
                    errno = ENOMEM;
                    return false;
                }
                record.set(Record::kInArena);
                record.setReference(*offset);
            }
        }
        return true;
    }

    // Aliases for the records [start, end), in byte order of their host names. Only kept plain
    // names with a '~' and the aliases already given can be in their way.
    void aliasGroup(std::size_t start, std::size_t end, bool byInitial) {
        HeldNames held(records_, (end - start) * 2 + 16);
        const char initial = records_[start].dosName[0];
        for (std::size_t index = 0; index < plainCount_; ++index) {
            const Record& record = records_[index];
            if ((!byInitial || record.dosName[0] == initial) &&
                record.dos().find('~') != std::string_view::npos) {
                held.add(static_cast<std::uint32_t>(index));
            }
        }
        AliasNumbers numbers;
        const auto isHeld = [&held](std::string_view alias) { return held.contains(alias); };
        for (std::size_t index = start; index < end; ++index) {
            Record& record = records_[index];
            record.setDos(numbers.next(arena_.at(record.reference()), isHeld));
            held.add(static_cast<std::uint32_t>(index));
        }
    }

    // The DOS names held so far, as an open-addressing table of record numbers.
    class HeldNames {
      public:
        HeldNames(const std::vector<Record>& records, std::size_t expected)
            : records_(records), slots_(capacityFor(expected), kEmpty) {}

        void add(std::uint32_t recordNumber) {
            if ((count_ + 1) * 2 > slots_.size()) {
                grow();
            }
            place(recordNumber);
            ++count_;
        }

        bool contains(std::string_view dosName) const {
            for (std::size_t slot = hashOf(dosName) & (slots_.size() - 1);;
                 slot = (slot + 1) & (slots_.size() - 1)) {
                if (slots_[slot] == kEmpty) {
                    return false;
                }
                if (records_[slots_[slot]].dos() == dosName) {
                    return true;
                }
            }
        }

      private:
        static constexpr std::uint32_t kEmpty = 0xFFFFFFFFU;

        static std::size_t capacityFor(std::size_t expected) {
            std::size_t capacity = 16;
            while (capacity < expected) {
                capacity *= 2;
            }
            return capacity;
        }
        static std::size_t hashOf(std::string_view text) {
            return std::hash<std::string_view>{}(text);
        }
        void place(std::uint32_t recordNumber) {
            std::size_t slot = hashOf(records_[recordNumber].dos()) & (slots_.size() - 1);
            while (slots_[slot] != kEmpty) {
                slot = (slot + 1) & (slots_.size() - 1);
            }
            slots_[slot] = recordNumber;
        }
        void grow() {
            std::vector<std::uint32_t> old(slots_.size() * 2, kEmpty);
            old.swap(slots_);
            for (std::uint32_t recordNumber : old) {
                if (recordNumber != kEmpty) {
                    place(recordNumber);
                }
            }
        }

        const std::vector<Record>& records_;
        std::vector<std::uint32_t> slots_;
        std::size_t count_ = 0;
    };

    const HostFolder* folder_;
    std::vector<Record> records_;
    NameArena arena_;
    std::size_t plainCount_ = 0;
};

}  // namespace

bool listFolderEntries(const HostFolder& folder,
                       const std::function<void(const ListedEntry&)>& each, int* errorCode) {
    auto failed = [errorCode]() {
        if (errorCode != nullptr) {
            *errorCode = errno;
        }
        return false;
    };
    DirectoryStream directory = readFolder(folder.descriptor());
    if (!directory) {
        return failed();
    }
    FolderRecords records(&folder);
    if (!records.read(directory.get()) || !records.assignNames()) {
        return failed();
    }
    directory.reset();
    records.list(each);
    return true;
}

std::vector<std::string> folderDosNames(const std::vector<std::string>& hostNames) {
    FolderRecords records(nullptr);
    for (const std::string& hostName : hostNames) {
        if (!records.add(hostName, Kind::Unlisted)) {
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

bool forEachFolderName(int folderDescriptor,
                       const std::function<void(std::string_view, std::string_view)>& each) {
    DirectoryStream directory = readFolder(folderDescriptor);
    if (!directory) {
        return false;
    }
    FolderRecords records(nullptr);
    if (!records.read(directory.get(), false) || !records.assignNames()) {
        return false;
    }
    directory.reset();
    records.forEachName(each);
    return true;
}

}  // namespace tavro
