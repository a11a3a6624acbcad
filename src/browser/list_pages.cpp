// SPDX-License-Identifier: MIT
#include "browser/list_pages.hpp"

#include <algorithm>
#include <cassert>

#include "core/messages.hpp"

namespace tavro {

// Works out pages from entry numbers, both counted from 1, and words the border text; the division
// rounds up, so 46 entries give (46 + 44) / 45 = 2 pages.
int pageCount(const EntryTable& entries) {
    return std::max(1, (entries.count + kPageEntries - 1) / kPageEntries);
}

int pageOf(int number) {
    assert(number >= 1);
    // Entry 45 gives 44 / 45 + 1 = 1, entry 46 gives 45 / 45 + 1 = 2.
    return (number - 1) / kPageEntries + 1;
}

int firstEntryOnPage(int page) {
    assert(page >= 1);
    return (page - 1) * kPageEntries + 1;
}

std::string pageBorderText(int page, int pages, int stored, std::uint64_t listed) {
    std::string text;
    if (pages > 1) {
        text = messages::pageOfPages(page, pages);
    }
    // Equal numbers mean that no name was dropped.
    if (listed > static_cast<std::uint64_t>(stored)) {
        if (!text.empty()) {
            text += ", ";
        }
        text += messages::keptOfListed(stored, listed);
    }
    // A blank on each side, as the top border's caption has.
    return text.empty() ? text : " " + text + " ";
}

}  // namespace tavro
