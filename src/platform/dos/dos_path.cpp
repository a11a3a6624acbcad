// SPDX-License-Identifier: MIT
#include "platform/dos/dos_path.hpp"

#include <algorithm>

#include "core/dos_names.hpp"
#include "core/text.hpp"

namespace tavro {

// Turns typed DOS paths into open folders and the entries inside them. resolveDosPath splits the
// text with parseDosPath, starts in the folder that currentFolder reopens for the drive, and then
// looks up and opens one name at a time through the folder reached last. DosFolder carries the
// position in three lists that enter and goUp change together; opened is one longer than the two
// name lists because it also holds the root.
DosPath parseDosPath(std::string_view text) {
    DosPath path;
    // A drive letter alone does not make the path absolute: "d:pics" gives drive D and the
    // component "pics", followed from D's current folder.
    if (text.size() >= 2 && text[1] == ':' && isDriveLetter(text[0])) {
        path.drive = upperAscii(text.substr(0, 1))[0];
        text.remove_prefix(2);
    }
    if (!text.empty() && text.front() == '\\') {
        path.absolute = true;
    }
    std::size_t start = 0;
    // Empty pieces are dropped, so leading, doubled and trailing backslashes add no component:
    // "\a\\b\" gives "a" and "b". The last piece sets start to one past the size, which ends the
    // loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\\', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            path.components.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return path;
}

std::filesystem::path DosFolder::hostPath() const {
    std::filesystem::path path = volume != nullptr ? volume->location() : std::string();
    for (const std::string& name : hostNames) {
        path /= name;
    }
    return path;
}

std::string DosFolder::dosText() const {
    std::string text(1, driveLetter);
    text += ":\\";
    for (std::size_t index = 0; index < dosNames.size(); ++index) {
        if (index > 0) {
            text += '\\';
        }
        text += dosNames[index];
    }
    return text;
}

// The handle must be the one opened for this entry, since later lookups go through it while
// messages show the names.
void DosFolder::enter(const VolumeEntry& entry, FolderHandle folder) {
    hostNames.push_back(entry.hostName);
    dosNames.push_back(entry.dosName);
    opened.push_back(std::move(folder));
}

void DosFolder::goUp() {
    // The root's handle is never popped, so here() still has a folder to return after any number
    // of "..".
    if (!hostNames.empty()) {
        hostNames.pop_back();
        dosNames.pop_back();
        opened.pop_back();
    }
}

bool isDosPathText(std::string_view text) {
    if (text.size() >= 2 && text[1] == ':' && isDriveLetter(text[0])) {
        text.remove_prefix(2);
    }
    // Text with nothing left to check passes, so "" and "d:" are both accepted.
    return std::all_of(text.begin(), text.end(), [](char raw) {
        // Plain char may be signed, which would make the bytes from 128 up negative and fail the
        // comparison below.
        const auto character = static_cast<unsigned char>(raw);
        return character == '\\' || character == '.' || character >= 128 ||
               isShortNameCharacter(character);
    });
}

Expected<DosFolder, std::string> currentFolder(const Drive& drive, char driveLetter) {
    if (!drive.volume) {
        return std::string("no folder behind the drive letter");
    }
    Expected<FolderHandle, std::string> root = drive.volume->root();
    if (!root) {
        return root.failure();
    }
    // The folder only borrows the volume, so it must not be used after the drive's volume is gone.
    DosFolder folder{driveLetter, drive.volume.get(), {}, {}, {std::move(*root)}};
    // The saved names are walked again from the root on each call, and the first one that is
    // missing, not a folder or not openable ends the walk. With WINDOWS and SYSTEM saved and
    // SYSTEM deleted, the result is C:\WINDOWS; the drive's saved list is not changed.
    for (const std::string& hostName : drive.currentDirectory) {
        const std::optional<VolumeEntry> entry =
            folder.volume->findHostName(folder.here(), hostName);
        if (!entry || entry->facts.kind != EntryKind::Folder) {
            break;
        }
        std::optional<FolderHandle> opened = folder.volume->openFolder(folder.here(), hostName);
        if (!opened) {
            break;
        }
        folder.enter(*entry, std::move(*opened));
    }
    return folder;
}

std::optional<FoundEntry> findEntry(const DosFolder& folder, std::string_view typed) {
    return folder.volume->find(folder.here(), typed);
}

ResolvedPath resolveDosPath(const DriveTable& drives, std::string_view text) {
    const DosPath path = parseDosPath(text);
    ResolvedPath resolved;
    const char letter = path.drive.value_or(drives.currentLetter());
    const Drive* drive = drives.drive(letter);
    // Both early returns rely on outcome starting out as NoDrive.
    if (drive == nullptr) {
        resolved.unreachable = drives.unreachable(letter);
        return resolved;
    }
    Expected<DosFolder, std::string> start = currentFolder(*drive, letter);
    if (!start) {
        resolved.unreachable = start.failure();
        return resolved;
    }
    resolved.folder = std::move(*start);
    if (path.absolute) {
        while (!resolved.folder.isRoot()) {
            resolved.folder.goUp();
        }
    }
    resolved.outcome = PathOutcome::Found;

    for (std::size_t index = 0; index < path.components.size(); ++index) {
        const std::string& component = path.components[index];
        const bool last = index + 1 == path.components.size();
        // "." and ".." never set leafName, so a path ending in one of them names the folder
        // itself.
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            resolved.folder.goUp();
            continue;
        }
        std::optional<FoundEntry> entry = findEntry(resolved.folder, component);
        // A missing last name still counts as Found, with leafName set and leaf empty. Callers can
        // thus tell a new name in an existing folder from a missing folder, but must check leaf
        // before using it.
        if (last) {
            resolved.leafName = component;
            resolved.leaf = std::move(entry);
            break;
        }
        std::optional<FolderHandle> opened;
        if (entry && entry->facts.kind == EntryKind::Folder) {
            opened = resolved.folder.volume->openFolder(resolved.folder.here(), entry->hostName);
        }
        // A middle name that is missing, is a file or cannot be opened ends the walk here, and
        // folder stays at the last level reached.
        if (!opened) {
            resolved.outcome = PathOutcome::NoPath;
            break;
        }
        resolved.folder.enter(*entry, std::move(*opened));
    }
    return resolved;
}

}  // namespace tavro
