/*
 * Turns a typed DOS path into a host folder plus the last name in it. The text is split into an
 * optional drive, a leading-backslash flag and components; the drive's stored current directory is
 * then checked against the host, and the components are walked one folder at a time through
 * findEntry. A DosFolder carries the state of the walk: its host names and DOS names are parallel
 * lists under one canonical root, so both must grow and shrink together.
 */
#include "platform/dos_path.hpp"

#include "platform/short_names.hpp"

namespace tavro {

namespace {

bool isDriveLetter(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
}

// At the root this does nothing, so ".." cannot climb out of the drive.
void goUp(DosFolder& folder) {
    if (!folder.hostNames.empty()) {
        folder.hostNames.pop_back();
        folder.dosNames.pop_back();
    }
}

}  // namespace

DosPath parseDosPath(std::string_view text) {
    DosPath path;
    if (text.size() >= 2 && text[1] == ':' && isDriveLetter(text[0])) {
        path.drive = upperAscii(text.substr(0, 1))[0];
        text.remove_prefix(2);
    }
    // Tested after the drive is cut off: "C:\A" is absolute, while "C:A" starts from C's current
    // directory.
    if (!text.empty() && text.front() == '\\') {
        path.absolute = true;
    }
    std::size_t start = 0;
    // "\A\\B\" yields A and B, as an empty stretch before, between or after backslashes adds no
    // component. The last piece sets end to the size, so start then passes it and the loop ends.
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
    std::filesystem::path path = root;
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

// Follows the stored names down from the root and stops at the first that is not found or is no
// longer a folder, so the result is the deepest part still there. It is nullopt only when the root
// itself cannot be resolved.
std::optional<DosFolder> currentFolder(const Drive& drive, char driveLetter) {
    const std::optional<std::filesystem::path> root = canonicalPath(drive.root);
    if (!root) {
        return std::nullopt;
    }
    DosFolder folder{driveLetter, *root, {}, {}};
    for (const std::string& hostName : drive.currentDirectory) {
        const std::filesystem::path here = folder.hostPath();
        const std::optional<FolderName> name = FolderNames::lookUpHostName(here, hostName);
        if (!name) {
            break;
        }
        const std::optional<EntryFacts> facts = inspectEntry(here, hostName, folder.root);
        if (!facts || facts->kind != EntryKind::Folder) {
            break;
        }
        folder.hostNames.push_back(name->hostName);
        folder.dosNames.push_back(name->dosName);
    }
    return folder;
}

std::optional<FoundEntry> findEntry(const DosFolder& folder, std::string_view typed) {
    const std::filesystem::path here = folder.hostPath();
    const std::optional<FolderName> name = FolderNames::lookUp(here, typed);
    if (!name) {
        return std::nullopt;
    }
    const std::optional<EntryFacts> facts = inspectEntry(here, name->hostName, folder.root);
    if (!facts) {
        return std::nullopt;
    }
    return FoundEntry{*name, *facts};
}

ResolvedPath resolveDosPath(const DriveTable& drives, std::string_view text) {
    const DosPath path = parseDosPath(text);
    ResolvedPath resolved;
    const char letter = path.drive.value_or(drives.currentLetter());
    const Drive* drive = drives.drive(letter);
    if (drive == nullptr) {
        return resolved;
    }
    std::optional<DosFolder> start = currentFolder(*drive, letter);
    if (!start) {
        return resolved;
    }
    resolved.folder = std::move(*start);
    if (path.absolute) {
        resolved.folder.hostNames.clear();
        resolved.folder.dosNames.clear();
    }
    // Found speaks of the folder: a last name that does not exist still ends as Found, with
    // leafName set and leaf empty. A path ending in "." or ".." sets neither.
    resolved.outcome = PathOutcome::Found;

    for (std::size_t index = 0; index < path.components.size(); ++index) {
        const std::string& component = path.components[index];
        const bool last = index + 1 == path.components.size();
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            goUp(resolved.folder);
            continue;
        }
        std::optional<FoundEntry> entry = findEntry(resolved.folder, component);
        if (last) {
            resolved.leafName = component;
            resolved.leaf = std::move(entry);
            break;
        }
        if (!entry || entry->facts.kind != EntryKind::Folder) {
            resolved.outcome = PathOutcome::NoPath;
            break;
        }
        resolved.folder.hostNames.push_back(entry->name.hostName);
        resolved.folder.dosNames.push_back(entry->name.dosName);
    }
    return resolved;
}

}  // namespace tavro
