// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/volume.hpp"

namespace tavro {

// One DOS drive: a host folder or a disk image, and the drive's own current directory, kept as
// the host names of the folders below the root (so it never depends on how aliases are handed
// out).
struct Drive {
    // The host folder, or the image file.
    std::filesystem::path root;
    std::vector<std::string> currentDirectory;
    // What the drive is; a host folder at `root` unless set.
    std::shared_ptr<Volume> volume;
};

// Drive letters A-Z mapped to host folders. Letters ignore case.
class DriveTable {
  public:
    // TAVRO_DRIVE_A ... TAVRO_DRIVE_Z name the folders; drive C defaults to `startFolder`.
    // Drive C starts in `startFolder` when that lies inside it. `environment` looks a variable up.
    // A variable that names a regular file names a disk image: its FAT volume is the drive (the
    // first FAT partition, or the partition that a trailing "#N" names when the whole text
    // names nothing). Drive C must be writable.
    static DriveTable fromEnvironment(
        const std::function<std::optional<std::string>(const std::string&)>& environment,
        const std::filesystem::path& startFolder);

    // nullptr when no folder stands behind the letter.
    Drive* drive(char letter);
    // The folder named for a letter that could not be used (missing, or not a folder), so that
    // a failure can say which one; nullptr otherwise.
    const std::filesystem::path* unusableFolder(char letter) const;
    // For a letter that names a disk image that cannot be used, the one line that says which and
    // why ("drive D: /x/win31.img#3: the disk has no partition 3 (it has 1, 2)"), which the
    // program shows before it starts; nullptr otherwise.
    const std::string* imageRefusal(char letter) const;
    // Why a letter leads to no drive, for messages: the image refused, the folder named missing,
    // or no drive named at all. A drive whose root cannot be opened says why itself (Volume::root).
    std::string unreachable(char letter) const;
    const Drive* drive(char letter) const;
    void setDrive(char letter, Drive drive);

    // Upper-case letter of the current drive.
    char currentLetter() const { return current_; }
    void setCurrentLetter(char letter);

  private:
    std::array<std::optional<Drive>, 26> drives_{};
    std::array<std::optional<std::filesystem::path>, 26> unusable_{};
    std::array<std::optional<std::string>, 26> imageRefusals_{};
    char current_ = 'C';
};

}  // namespace tavro
