// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "core/program_state.hpp"

namespace tavro {

// The list shows 45 entries at a time, three columns of fifteen: page 1 holds entries 1 to 45,
// page 2 entries 46 to 90, and so on up to the table's 200.
inline constexpr int kPageEntries = 45;

// How many pages the table fills; an empty table still has its one, empty page.
int pageCount(const EntryTable& entries);

// The page that holds entry `number`, and the first entry of `page`.
int pageOf(int number);
int firstEntryOnPage(int page);

// What the list frame's bottom border says about where the user is: " PAGE n OF m " when there
// is more than one page, and ", 200 OF N" inside it (" 200 OF N " alone with one page) when the
// folder gave `listed` names but only `stored` of them are in the table. Empty when there is
// nothing to say.
std::string pageBorderText(int page, int pages, int stored, std::uint64_t listed);

}  // namespace tavro
