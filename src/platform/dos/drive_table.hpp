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

// One DOS drive: a host folder and the drive's own current directory, kept as the host names of
// the folders below the root (so it never depends on how aliases are handed out).
struct Drive {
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
    static DriveTable fromEnvironment(
        const std::function<std::optional<std::string>(const std::string&)>& environment,
        const std::filesystem::path& startFolder);

    // nullptr when no folder stands behind the letter.
    Drive* drive(char letter);
    // The folder named for a letter that could not be used (missing, or not a folder), so that
    // a failure can say which one; nullptr otherwise.
    const std::filesystem::path* unusableFolder(char letter) const;
    const Drive* drive(char letter) const;
    void setDrive(char letter, Drive drive);

    // Upper-case letter of the current drive.
    char currentLetter() const { return current_; }
    void setCurrentLetter(char letter);

  private:
    std::array<std::optional<Drive>, 26> drives_{};
    std::array<std::optional<std::filesystem::path>, 26> unusable_{};
    char current_ = 'C';
};

}  // namespace tavro
