// SPDX-License-Identifier: MIT
#include "platform/host/detail/folder_lookup.hpp"

#include <algorithm>

#include "core/dos_names.hpp"

namespace tavro::folder_records {

namespace {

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

}  // namespace

std::optional<FolderName> RecordLookup::find(std::string_view typed) const {
    if (const Record* record = byDosName(upperAscii(typed))) {
        return nameOf(*record);
    }
    return byHostName(typed, true);
}

std::optional<FolderName> RecordLookup::findHostName(std::string_view hostName) const {
    return byHostName(hostName, false);
}

FolderName RecordLookup::nameOf(const Record& record) const {
    return FolderName{table_.hostName(record), std::string(record.dos())};
}

const Record* RecordLookup::byDosName(std::string_view upper) const {
    if (upper.empty() || upper.size() > 12) {
        return nullptr;
    }
    Record wanted;
    wanted.setDos(upper);
    if (wanted.dos() != upper) {
        return nullptr;
    }
    std::size_t start = 0;
    for (std::size_t kind = 0; kind < table_.kindStart.size(); ++kind) {
        const std::size_t end =
            kind + 1 < table_.kindStart.size() ? table_.kindStart[kind + 1] : table_.records.size();
        const OrderKey key = orderKey(static_cast<Kind>(kind), wanted.dosName);
        const auto found = std::lower_bound(
            table_.records.begin() + static_cast<std::ptrdiff_t>(start),
            table_.records.begin() + static_cast<std::ptrdiff_t>(end), key,
            [](const Record& record, const OrderKey& bound) { return orderKey(record) < bound; });
        if (found != table_.records.begin() + static_cast<std::ptrdiff_t>(end) &&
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
std::optional<FolderName> RecordLookup::byHostName(std::string_view wanted,
                                                   bool ignoringCase) const {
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
            consider(*record, table_.hostName(*record))) {
            return nameOf(*record);
        }
    }
    buildHostIndex();
    const std::size_t mask = hostSlots_.size() - 1;
    for (std::size_t slot = hashIgnoringCase(wanted) & mask; hostSlots_[slot] != kEmptySlot;
         slot = (slot + 1) & mask) {
        const Record& record = table_.records[hostSlots_[slot]];
        const std::string_view host = table_.arena.at(record.reference());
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
void RecordLookup::buildHostIndex() const {
    if (!hostSlots_.empty()) {
        return;
    }
    std::size_t count = 0;
    for (const Record& record : table_.records) {
        count += record.has(Record::kInArena) ? 1 : 0;
    }
    hostSlots_.assign(capacityFor(count * 2 + 1), kEmptySlot);
    const std::size_t mask = hostSlots_.size() - 1;
    for (std::size_t index = 0; index < table_.records.size(); ++index) {
        if (!table_.records[index].has(Record::kInArena)) {
            continue;
        }
        std::size_t slot =
            hashIgnoringCase(table_.arena.at(table_.records[index].reference())) & mask;
        while (hostSlots_[slot] != kEmptySlot) {
            slot = (slot + 1) & mask;
        }
        hostSlots_[slot] = static_cast<std::uint32_t>(index);
    }
}

}  // namespace tavro::folder_records
