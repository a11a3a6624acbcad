// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

#include "platform/dos/drive_table.hpp"

namespace tavro::bench {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix = "tavro-bench");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Fills `folder` (created if missing) with `entryCount` empty files and a folder in every fifty
// entries. Half the names are plain 8.3 names; the other half are long names with blanks and
// lower case that need an alias, spread over a few stems as a real picture folder's are.
void fillFolder(const std::filesystem::path& folder, int entryCount);

// What a Windows 3.1 drive needs for the program to get past its installation check.
void addWindowsInstallation(const std::filesystem::path& driveRoot);

// Drives as the program sees them with only drive C set, to `driveRoot`, and `current` (inside
// it) as the current folder.
DriveTable driveCAt(const std::filesystem::path& driveRoot, const std::filesystem::path& current);

// Writes `byteCount` bytes of a repeating pattern.
void writePatternFile(const std::filesystem::path& file, std::size_t byteCount);

}  // namespace tavro::bench
