// SPDX-License-Identifier: MIT
#pragma once

#include "platform/host/detail/folder_records.hpp"

namespace tavro::folder_records {

// Gives every record the DOS name the listing shows over the whole folder: a plain name that
// no case variant before it holds keeps its upper-cased name, the others get aliases in byte
// order of their host names. Then sorts the records into the listing's order. ENOMEM
// when the long names no longer fit in the arena.
Expected<Success, SystemError> giveDosNames(RecordTable& table);

}  // namespace tavro::folder_records
