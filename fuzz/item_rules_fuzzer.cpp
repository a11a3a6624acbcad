// SPDX-License-Identifier: MIT
// Runs the scanner's item rules over arbitrary items, one per input line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/listing_item_rules.hpp"
#include "core/program_state.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    tavro::EntryTable entries;
    std::string currentPath;
    while (!rest.empty()) {
        // The item reader never lets an LF through, so it is free to split items here.
        const std::size_t lineEnd = rest.find('\n');
        const std::string_view item = rest.substr(0, lineEnd);
        rest = lineEnd == std::string_view::npos ? std::string_view{} : rest.substr(lineEnd + 1);

        const int countBefore = entries.count;
        const std::uint64_t namedBefore = entries.count + entries.dropped;
        const std::string pathBefore = currentPath;
        const tavro::ItemOutcome outcome = tavro::applyItemRules(item, entries, currentPath);

        FUZZ_CHECK(entries.count >= countBefore && entries.count <= tavro::EntryTable::kCapacity);
        // A directory named like a picture is the most one item can add: it goes in twice.
        FUZZ_CHECK(entries.count - countBefore <= 2);
        // Once the table is full, names are counted instead; none is lost.
        const std::uint64_t named = entries.count + entries.dropped;
        FUZZ_CHECK(named - namedBefore <= 2 &&
                   named - namedBefore >= static_cast<std::uint64_t>(entries.count - countBefore));
        FUZZ_CHECK(entries.dropped == 0 || entries.count == tavro::EntryTable::kCapacity);
        for (int number = countBefore + 1; number <= entries.count; ++number) {
            const std::string& name = entries.name(number);
            // 8 + "." + 3 from fixed columns; never empty, as one character is never trimmed.
            FUZZ_CHECK(!name.empty() && name.size() <= 12);
        }
        // Names come only from "." entries and from lines that reach the extension columns.
        if (item.size() < 12 && !item.starts_with(".")) {
            FUZZ_CHECK(named == namedBefore);
        }
        if (currentPath != pathBefore) {
            FUZZ_CHECK(item.starts_with("Directory") && currentPath.ends_with("\\"));
            FUZZ_CHECK(outcome == tavro::ItemOutcome::NoPoll);
        }
        // Past the directory line, only ".", ".." and directories without an extension skip
        // the key poll, and each of them is one name.
        if (outcome == tavro::ItemOutcome::NoPoll && !item.starts_with("Directory")) {
            FUZZ_CHECK(named == namedBefore + 1);
        }
    }
    if (!currentPath.empty()) {
        const std::string listed = currentPath;
        tavro::rootFixUp(currentPath);
        FUZZ_CHECK(!currentPath.empty() && listed.starts_with(currentPath) &&
                   listed.size() - currentPath.size() <= 1);
        FUZZ_CHECK(currentPath.ends_with("\\"));
    }
    return 0;
}
