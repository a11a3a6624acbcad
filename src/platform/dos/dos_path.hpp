// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/volume.hpp"
#include "platform/dos/drive_table.hpp"

namespace tavro {

// A DOS path as typed: "c:\windows\system", "PICS", "d:", "\", "..".
struct DosPath {
    std::optional<char> drive;  // upper case
    bool absolute = false;      // starts at the drive's root
    std::vector<std::string> components;
};

DosPath parseDosPath(std::string_view text);

// A folder on a drive, reached from the drive's root through visible folders that stay
// inside it. Host names and DOS names side by side, one per level, and each level's folder
// held open (the root first), which is what every access goes through.
struct DosFolder {
    char driveLetter = 'C';
    Volume* volume = nullptr;
    std::vector<std::string> hostNames;
    std::vector<std::string> dosNames;
    std::vector<FolderHandle> opened;

    // For messages only: nothing is ever opened by this path.
    std::filesystem::path hostPath() const;
    // "C:\WINDOWS"; the root is "C:\".
    std::string dosText() const;
    bool isRoot() const { return hostNames.empty(); }
    const FolderHandle& here() const { return opened.back(); }
    void enter(const VolumeEntry& entry, FolderHandle folder);
    void goUp();
};

// Whether `text` consists only of what DOS paths hold: a drive letter and ':', '\\', '.', and
// the characters of short names (letters, digits, !#$%&'()-@^_`{}~ and the bytes 128-255).
// Text taken from a listing is checked with this before it goes into a command line, so that a
// forged listing cannot add a redirection, a '+' or another word to a command.
bool isDosPathText(std::string_view text);

// The drive's current folder, cut back to the deepest part of it that still exists inside the
// drive (a folder deleted while browsing). When the drive's root itself is gone, why: where, and
// the host's reason.
Expected<DosFolder, std::string> currentFolder(const Drive& drive, char driveLetter);

// An entry of a folder, found by what the user typed.
using FoundEntry = VolumeEntry;

std::optional<FoundEntry> findEntry(const DosFolder& folder, std::string_view typed);

enum class PathOutcome { Found, NoDrive, NoPath };

struct ResolvedPath {
    PathOutcome outcome = PathOutcome::NoDrive;
    // Found: the folder that holds the last component, or the folder the path names when it
    // ends in a root, "." or "..". NoPath: as far as the path could be followed.
    DosFolder folder;
    // The last component as typed, unless the path names `folder` itself.
    std::optional<std::string> leafName;
    // What `leafName` names inside `folder`, when that is present.
    std::optional<FoundEntry> leaf;
    // NoDrive: why the drive leads to no folder, for messages.
    std::string unreachable;
};

// Follows a DOS path component by component against each folder's DOS names; no user text
// ever reaches the host as a path. ".." at a root stays at the root.
ResolvedPath resolveDosPath(const DriveTable& drives, std::string_view text);

}  // namespace tavro
