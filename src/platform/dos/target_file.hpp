// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/volume.hpp"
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
// copy's), or why not: what DOS says, and where and why.
Expected<TargetFile> targetFile(const DriveTable& drives, std::string_view dosPath);

// What DOS says when a file cannot be written: a full disk, a write-protected one, or else.
std::string_view writeFailureMessage(int errorCode);

}  // namespace tavro
