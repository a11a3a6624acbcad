// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/volume.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/drive_table.hpp"

namespace tavro {

// A file to be written: its folder, held open, and its host name there.
struct TargetFile {
    Volume* volume;
    FolderHandle folder;
    std::string hostName;
    std::filesystem::path shownPath;
};

// The host file a new or replaced file named by `dosPath` is written to (a redirection's or a
// copy's), or nullopt after the console got the reason.
std::optional<TargetFile> targetFile(const DriveTable& drives, std::string_view dosPath,
                                     Console& console);

// What DOS says when a file cannot be written: a full disk, a write-protected one, or else.
std::string_view writeFailureMessage(int errorCode);

}  // namespace tavro
