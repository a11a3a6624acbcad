// SPDX-License-Identifier: MIT
#pragma once

#include "core/stage.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/listing_file.hpp"

namespace tavro {

// The platform services every stage may use.
struct Services {
    Console& console;
    CommandShell& shell;
    ListingFile& listing;
};

}  // namespace tavro
