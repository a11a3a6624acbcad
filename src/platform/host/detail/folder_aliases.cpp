// SPDX-License-Identifier: MIT
#include "platform/host/detail/folder_aliases.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>

#include "core/dos_names.hpp"

namespace tavro::folder_records {

namespace {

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
    static std::size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }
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

// Of plain names that differ only in case the first in byte order keeps its name; the
// others need an alias, and their host names move to the arena, as the alias will take
// the place they are rebuilt from. Then the plain names kept stand first. Sorted in place:
// a table on the side would add to the memory a large folder's listing peaks at.
Expected<Success, SystemError> keepPlainNames(RecordTable& table) {
    const auto isPlain = [](const Record& record) { return !record.has(Record::kNeedsAlias); };
    const auto plainEnd = std::partition(table.records.begin(), table.records.end(), isPlain);
    std::sort(table.records.begin(), plainEnd, [&table](const Record& left, const Record& right) {
        const OrderKey leftKey = orderKey(Kind::Folder, left.dosName);
        const OrderKey rightKey = orderKey(Kind::Folder, right.dosName);
        if (leftKey != rightKey) {
            return leftKey < rightKey;
        }
        return table.hostName(left) < table.hostName(right);
    });
    // By index: an empty folder has no first record to step past.
    const auto plainNames = static_cast<std::size_t>(plainEnd - table.records.begin());
    for (std::size_t index = 1; index < plainNames; ++index) {
        if (table.records[index].dosName == table.records[index - 1].dosName) {
            table.records[index].set(Record::kNeedsAlias);
        }
    }
    for (Record& record : table.records) {
        if (record.has(Record::kNeedsAlias) && !record.has(Record::kInArena)) {
            const Expected<std::uint32_t, SystemError> offset =
                table.arena.add(table.hostName(record));
            if (!offset) {
                return offset.failure();
            }
            record.set(Record::kInArena);
            record.setReference(*offset);
        }
    }
    table.plainCount = static_cast<std::size_t>(
        std::partition(table.records.begin(), plainEnd, isPlain) - table.records.begin());
    return Success{};
}

// Aliases for the records [start, end), in byte order of their host names. Only kept plain
// names with a '~' and the aliases already given can be in their way.
void aliasGroup(RecordTable& table, std::size_t start, std::size_t end, bool byInitial) {
    HeldNames held(table.records, (end - start) * 2 + 16);
    const char initial = table.records[start].dosName[0];
    for (std::size_t index = 0; index < table.plainCount; ++index) {
        const Record& record = table.records[index];
        if ((!byInitial || record.dosName[0] == initial) &&
            record.dos().find('~') != std::string_view::npos) {
            held.add(static_cast<std::uint32_t>(index));
        }
    }
    AliasNumbers numbers;
    const auto isHeld = [&held](std::string_view alias) { return held.contains(alias); };
    for (std::size_t index = start; index < end; ++index) {
        Record& record = table.records[index];
        record.setDos(numbers.next(table.arena.at(record.reference()), isHeld));
        held.add(static_cast<std::uint32_t>(index));
    }
}

// Those that need an alias, by initial and then in byte order of their host names (all in the
// arena by now): the order aliases are handed out in.
void giveAliases(RecordTable& table) {
    const bool byInitial = table.records.size() < kMostGroupedNames;
    const auto aliased = table.records.begin() + static_cast<std::ptrdiff_t>(table.plainCount);
    std::sort(aliased, table.records.end(), [&](const Record& left, const Record& right) {
        if (byInitial && left.dosName[0] != right.dosName[0]) {
            return static_cast<unsigned char>(left.dosName[0]) <
                   static_cast<unsigned char>(right.dosName[0]);
        }
        return table.arena.at(left.reference()) < table.arena.at(right.reference());
    });
    for (std::size_t start = table.plainCount; start < table.records.size();) {
        std::size_t end = start + 1;
        while (end < table.records.size() &&
               (!byInitial || table.records[end].dosName[0] == table.records[start].dosName[0])) {
            ++end;
        }
        aliasGroup(table, start, end, byInitial);
        start = end;
    }
}

// Folders first, then files, then the names that are not listed, each by DOS name.
void sortIntoListingOrder(RecordTable& table) {
    std::sort(
        table.records.begin(), table.records.end(),
        [](const Record& left, const Record& right) { return orderKey(left) < orderKey(right); });
    for (std::uint32_t kind = 0; kind < table.kindStart.size(); ++kind) {
        table.kindStart[kind] = static_cast<std::size_t>(
            std::partition_point(table.records.begin(), table.records.end(),
                                 [kind](const Record& record) {
                                     return static_cast<std::uint32_t>(record.kind()) < kind;
                                 }) -
            table.records.begin());
    }
}

}  // namespace

Expected<Success, SystemError> giveDosNames(RecordTable& table) {
    if (Expected<Success, SystemError> kept = keepPlainNames(table); !kept) {
        return kept;
    }
    giveAliases(table);
    sortIntoListingOrder(table);
    return Success{};
}

}  // namespace tavro::folder_records
