// SPDX-License-Identifier: MIT
#include "catalogue/listing_item_rules.hpp"

#include "catalogue/trim_tail.hpp"

namespace tavro {

namespace {

// Characters from position `from` (counted from 1), `count` of them, or fewer when the item ends
// sooner; empty when it starts past the end.
std::string_view characters(std::string_view item, std::size_t from, std::size_t count) {
    if (from > item.size()) {
        return {};
    }
    return item.substr(from - 1, count);
}

void append(EntryTable& entries, std::string name) {
    // A 201st name has no slot; it is only counted, so that the browser can say how many the
    // folder gave.
    if (entries.count >= EntryTable::kCapacity) {
        ++entries.dropped;
        return;
    }
    ++entries.count;
    entries.name(entries.count) = std::move(name);
}

}  // namespace

ItemOutcome applyItemRules(std::string_view item, EntryTable& entries, std::string& currentPath) {
    // Rule 1: " Directory of C:\PICS" reaches us without its leading blank.
    if (item.size() > 13 && item.starts_with("Directory")) {
        currentPath = std::string(item.substr(13)) + "\\";
        return ItemOutcome::NoPoll;
    }
    // Rules 2 and 3.
    if (item.starts_with("..")) {
        append(entries, "..");
        return ItemOutcome::NoPoll;
    }
    if (item.starts_with(".")) {
        append(entries, ".");
        return ItemOutcome::NoPoll;
    }
    // Rule 4: a directory; one with an extension goes on to the picture test as well, so a
    // directory named like a picture is entered twice.
    if (item.size() >= 18 && characters(item, 14, 5) == "<DIR>") {
        std::string name(characters(item, 1, 8));
        trimTail(name);
        name += ".";
        name += characters(item, 10, 3);
        trimTail(name);
        if (name.ends_with(".")) {
            name.pop_back();
            append(entries, std::move(name));
            return ItemOutcome::NoPoll;
        }
        append(entries, std::move(name));
    }
    // Rule 5.
    if (item.size() >= 12 && characters(item, 10, 3) == "RLE") {
        std::string name(characters(item, 1, 8));
        trimTail(name);
        append(entries, name + ".RLE");
    }
    return ItemOutcome::Poll;
}

void rootFixUp(std::string& currentPath) {
    if (currentPath.ends_with("\\\\")) {
        currentPath.pop_back();
    }
}

}  // namespace tavro
