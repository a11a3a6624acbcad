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

#include "core/dos_names.hpp"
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
    // nullopt when the arena is full, or for a name longer than its length byte holds.
    std::optional<std::uint32_t> add(std::string_view name) {
        if (name.size() > kLongestHostName) {
            return std::nullopt;
        }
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
    static constexpr std::size_t kBlockSize = 64 * 1024;  // more than any name
    static_assert(kLongestHostName <= 255, "a name's length is one byte");
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
};
// The listing's order as two numbers: the kind, then the DOS name in byte order (the NUL
// padding puts a shorter name first). Comparing these costs a fraction of comparing texts,
// which tells in the sort of a whole folder.
struct OrderKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    auto operator<=>(const OrderKey&) const = default;
};

OrderKey orderKey(Kind kind, const std::array<char, 12>& dosName) {
    std::uint32_t first = 0;
    std::uint64_t rest = 0;
    std::memcpy(&first, dosName.data(), sizeof first);
    std::memcpy(&rest, dosName.data() + sizeof first, sizeof rest);
    // Big-endian, so that the numbers order as the bytes do.
    return {static_cast<std::uint64_t>(kind) << 32 | __builtin_bswap32(first),
            __builtin_bswap64(rest)};
}

OrderKey orderKey(const Record& record) {
    return orderKey(record.kind(), record.dosName);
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

char upperByte(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        if (upperByte(left[index]) != upperByte(right[index])) {
            return false;
        }
    }
    return true;
}

// FNV-1a over the upper-cased bytes, so that names differing only in case meet.
std::size_t hashIgnoringCase(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (char character : text) {
        hash = (hash ^ static_cast<unsigned char>(upperByte(character))) * 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
}

std::size_t capacityFor(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected) {
        capacity *= 2;
    }
    return capacity;
}

constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFU;

}  // namespace

class FolderRecords {
  public:
    // Without a `folder` nothing is looked at beyond the names.
    explicit FolderRecords(const HostFolder* folder) : folder_(folder) {}

    // False with errno when a name does not fit.
    bool read(DIR* directory) {
        while (const dirent* entry = ::readdir(directory)) {
            // The view points into the entry that the next readdir may overwrite; add copies the
            // name before then.
            const std::string_view hostName = entry->d_name;
            if (isHiddenHostName(hostName)) {
                continue;
            }
            // With no folder every record is Unlisted, so the Unlisted range starts at 0 and list
            // gives nothing, while look-ups by name still work.
            if (!add(hostName,
                     folder_ != nullptr ? kindOf(hostName, entry->d_type) : Kind::Unlisted)) {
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

    // The DOS names the listing gives over the whole folder, then the records in the
    // listing's order.
    bool assignNames() {
        if (!keepPlainNames()) {
            return false;
        }
        // Those that need an alias, by initial and then in byte order of their host names (all
        // in the arena by now): the order aliases are handed out in.
        const bool byInitial = records_.size() < kMostGroupedNames;
        const auto aliased = records_.begin() + static_cast<std::ptrdiff_t>(plainCount_);
        std::sort(aliased, records_.end(), [&](const Record& left, const Record& right) {
            if (byInitial && left.dosName[0] != right.dosName[0]) {
                return static_cast<unsigned char>(left.dosName[0]) <
                       static_cast<unsigned char>(right.dosName[0]);
            }
            return arena_.at(left.reference()) < arena_.at(right.reference());
        });
        for (std::size_t start = plainCount_; start < records_.size();) {
            std::size_t end = start + 1;
            while (end < records_.size() &&
                   (!byInitial || records_[end].dosName[0] == records_[start].dosName[0])) {
                ++end;
            }
            aliasGroup(start, end, byInitial);
            start = end;
        }
        std::sort(records_.begin(), records_.end(), [](const Record& left, const Record& right) {
            return orderKey(left) < orderKey(right);
        });
        for (std::uint32_t kind = 0; kind < kindStart_.size(); ++kind) {
            kindStart_[kind] = static_cast<std::size_t>(
                std::partition_point(records_.begin(), records_.end(),
                                     [kind](const Record& record) {
                                         return static_cast<std::uint32_t>(record.kind()) < kind;
                                     }) -
                records_.begin());
        }
        return true;
    }

    void list(const HostFolder& folder, const std::function<void(const ListedEntry&)>& each) const {
        for (std::size_t index = 0; index < kindStart_[static_cast<std::size_t>(Kind::Unlisted)];
             ++index) {
            const Record& record = records_[index];
            std::string host = hostName(record);
            if (std::optional<EntryFacts> facts = inspectEntry(folder, host)) {
                each(ListedEntry{std::move(host), std::string(record.dos()), *facts});
            }
        }
    }

    template <typename Each>
    void forEachName(Each each) const {
        for (const Record& record : records_) {
            each(hostName(record), record.dos());
        }
    }

    // FolderNames::find: the DOS name or alias first (DOS names are upper case and no two are
    // alike), then the host name exactly, then ignoring case, the first in byte order.
    std::optional<FolderName> find(std::string_view typed) const {
        if (const Record* record = byDosName(upperAscii(typed))) {
            return nameOf(*record);
        }
        return byHostName(typed, true);
    }

    std::optional<FolderName> findHostName(std::string_view hostName) const {
        return byHostName(hostName, false);
    }

  private:
    // The directory entry's own type settles most cases without a further call. Only links and
    // unknown types are inspected, so folder_ must not be null here.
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

    FolderName nameOf(const Record& record) const {
        return FolderName{hostName(record), std::string(record.dos())};
    }

    const Record* byDosName(std::string_view upper) const {
        if (upper.empty() || upper.size() > 12) {
            return nullptr;
        }
        Record wanted;
        wanted.setDos(upper);
        if (wanted.dos() != upper) {
            return nullptr;
        }
        std::size_t start = 0;
        for (std::size_t kind = 0; kind < kindStart_.size(); ++kind) {
            const std::size_t end =
                kind + 1 < kindStart_.size() ? kindStart_[kind + 1] : records_.size();
            const OrderKey key = orderKey(static_cast<Kind>(kind), wanted.dosName);
            const auto found =
                std::lower_bound(records_.begin() + static_cast<std::ptrdiff_t>(start),
                                 records_.begin() + static_cast<std::ptrdiff_t>(end), key,
                                 [](const Record& record, const OrderKey& bound) {
                                     return orderKey(record) < bound;
                                 });
            if (found != records_.begin() + static_cast<std::ptrdiff_t>(end) &&
                orderKey(*found) == key) {
                return &*found;
            }
            start = end;
        }
        return nullptr;
    }

    // The host name exactly, or (when `ignoringCase`) else the first in byte order of those
    // equal to it ignoring case. A plain host name is found by its DOS name; the others (long
    // names and plain names that lost their DOS name to a case variant) are in the arena.
    std::optional<FolderName> byHostName(std::string_view wanted, bool ignoringCase) const {
        std::optional<std::string> best;
        const Record* bestRecord = nullptr;
        const auto consider = [&](const Record& record, std::string host) {
            if (host == wanted) {
                best = std::move(host);
                bestRecord = &record;
                return true;
            }
            if (ignoringCase && (!best || host < *best)) {
                best = std::move(host);
                bestRecord = &record;
            }
            return false;
        };
        if (isShortName(wanted)) {
            const Record* record = byDosName(upperAscii(wanted));
            if (record != nullptr && !record->has(Record::kInArena) &&
                consider(*record, hostName(*record))) {
                return nameOf(*record);
            }
        }
        buildHostIndex();
        const std::size_t mask = hostSlots_.size() - 1;
        for (std::size_t slot = hashIgnoringCase(wanted) & mask; hostSlots_[slot] != kEmptySlot;
             slot = (slot + 1) & mask) {
            const Record& record = records_[hostSlots_[slot]];
            const std::string_view host = arena_.at(record.reference());
            if (equalIgnoringCase(host, wanted) && consider(record, std::string(host))) {
                return nameOf(record);
            }
        }
        if (!ignoringCase || bestRecord == nullptr) {
            return std::nullopt;
        }
        return nameOf(*bestRecord);
    }

    // The records whose host names are in the arena, by their names ignoring case; made on the
    // first look-up that needs it, as most tables are only listed.
    void buildHostIndex() const {
        if (!hostSlots_.empty()) {
            return;
        }
        std::size_t count = 0;
        for (const Record& record : records_) {
            count += record.has(Record::kInArena) ? 1 : 0;
        }
        hostSlots_.assign(capacityFor(count * 2 + 1), kEmptySlot);
        const std::size_t mask = hostSlots_.size() - 1;
        for (std::size_t index = 0; index < records_.size(); ++index) {
            if (!records_[index].has(Record::kInArena)) {
                continue;
            }
            std::size_t slot = hashIgnoringCase(arena_.at(records_[index].reference())) & mask;
            while (hostSlots_[slot] != kEmptySlot) {
                slot = (slot + 1) & mask;
            }
            hostSlots_[slot] = static_cast<std::uint32_t>(index);
        }
    }

    // Of plain names that differ only in case the first in byte order keeps its name; the
    // others need an alias, and their host names move to the arena, as the alias will take
    // the place they are rebuilt from. Then the plain names kept stand first. Sorted in place:
    // a table on the side would add to the memory a large folder's listing peaks at.
    bool keepPlainNames() {
        const auto isPlain = [](const Record& record) { return !record.has(Record::kNeedsAlias); };
        const auto plainEnd = std::partition(records_.begin(), records_.end(), isPlain);
        std::sort(records_.begin(), plainEnd, [this](const Record& left, const Record& right) {
            const OrderKey leftKey = orderKey(Kind::Folder, left.dosName);
            const OrderKey rightKey = orderKey(Kind::Folder, right.dosName);
            if (leftKey != rightKey) {
                return leftKey < rightKey;
            }
            return hostName(left) < hostName(right);
        });
        // By index: an empty folder has no first record to step past.
        const auto plainNames = static_cast<std::size_t>(plainEnd - records_.begin());
        for (std::size_t index = 1; index < plainNames; ++index) {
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
        plainCount_ = static_cast<std::size_t>(std::partition(records_.begin(), plainEnd, isPlain) -
                                               records_.begin());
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
            : records_(records), slots_(capacityFor(expected), kEmptySlot) {}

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
                if (slots_[slot] == kEmptySlot) {
                    return false;
                }
                if (records_[slots_[slot]].dos() == dosName) {
                    return true;
                }
            }
        }

      private:
        static std::size_t hashOf(std::string_view text) {
            return std::hash<std::string_view>{}(text);
        }
        void place(std::uint32_t recordNumber) {
            std::size_t slot = hashOf(records_[recordNumber].dos()) & (slots_.size() - 1);
            while (slots_[slot] != kEmptySlot) {
                slot = (slot + 1) & (slots_.size() - 1);
            }
            slots_[slot] = recordNumber;
        }
        void grow() {
            std::vector<std::uint32_t> old(slots_.size() * 2, kEmptySlot);
            old.swap(slots_);
            for (std::uint32_t recordNumber : old) {
                if (recordNumber != kEmptySlot) {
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
    // Where each kind begins in the listing's order.
    std::array<std::size_t, 3> kindStart_{};
    mutable std::vector<std::uint32_t> hostSlots_;
};

FolderTable::FolderTable(std::unique_ptr<FolderRecords> records) : records_(std::move(records)) {}
// Defined here because unique_ptr needs the complete FolderRecords to destroy it.
FolderTable::~FolderTable() = default;

std::shared_ptr<FolderTable> FolderTable::read(int folderDescriptor, const HostFolder* folder,
                                               int* errorCode) {
    auto failed = [errorCode]() -> std::shared_ptr<FolderTable> {
        if (errorCode != nullptr) {
            *errorCode = errno;
        }
        return nullptr;
    };
    DirectoryStream directory = readFolder(folderDescriptor);
    if (!directory) {
        return failed();
    }
    auto records = std::make_unique<FolderRecords>(folder);
    if (!records->read(directory.get())) {
        return failed();
    }
    directory.reset();
    if (!records->assignNames()) {
        return failed();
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

std::shared_ptr<const FolderTable> listFolderEntries(
    const HostFolder& folder, const std::function<void(const ListedEntry&)>& each, int* errorCode) {
    std::shared_ptr<const FolderTable> table =
        FolderTable::read(folder.descriptor(), &folder, errorCode);
    if (table) {
        table->list(folder, each);
    }
    return table;
}

// Naming sorts the records, so the results are put back into the caller's order through a map
// keyed by host name. For "readme" and "README" the second keeps README, being first in byte
// order, and the first gets an alias. On failure the result is an empty vector, not one of empty
// strings.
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
        // A hidden name was never added, so operator[] creates an empty string for it, which keeps
        // the result the same length as the input.
        dosNames.push_back(dosNameOf[hostName]);
    }
    return dosNames;
}

}  // namespace tavro
