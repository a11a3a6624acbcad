// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "core/program_state.hpp"

namespace tavro {

// Whether the scan polls the keyboard after this item: only items that got past the directory
// line, ".", ".." and directories without an extension reach the poll.
enum class ItemOutcome { NoPoll, Poll };

// Applies the listing rules to one item in their order: the directory line sets `currentPath`
// (without the root fix-up), ".", "..", directories and .RLE pictures are appended to
// `entries`. Once the table holds 200 names, further names are only counted in `dropped`.
ItemOutcome applyItemRules(std::string_view item, EntryTable& entries, std::string& currentPath);

// A root is listed as "C:\", which the directory line rule turns into "C:\\": keep one backslash.
void rootFixUp(std::string& currentPath);

}  // namespace tavro
