#include "platform/dos/dos_path.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "platform/host/short_names.hpp"

namespace tavro {

DosPath parseDosPath(std::string_view text) {
    DosPath path;
    if (text.size() >= 2 && text[1] == ':' && isDriveLetter(text[0])) {
        path.drive = upperAscii(text.substr(0, 1))[0];
        text.remove_prefix(2);
    }
    if (!text.empty() && text.front() == '\\') {
        path.absolute = true;
    }
    std::size_t start = 0;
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

void DosFolder::enter(const FolderName& name, HostFolder folder) {
    hostNames.push_back(name.hostName);
    dosNames.push_back(name.dosName);
    opened.push_back(std::move(folder));
}

void DosFolder::goUp() {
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
    return std::all_of(text.begin(), text.end(), [](char raw) {
        const auto character = static_cast<unsigned char>(raw);
        return character == '\\' || character == '.' || character >= 128 ||
               isShortNameCharacter(character);
    });
}

std::optional<DosFolder> currentFolder(const Drive& drive, char driveLetter) {
    const std::optional<std::filesystem::path> root = canonicalPath(drive.root);
    if (!root) {
        return std::nullopt;
    }
    std::optional<HostFolder> rootFolder = HostFolder::openRoot(*root);
    if (!rootFolder) {
        return std::nullopt;
    }
    DosFolder folder{driveLetter, *root, {}, {}, {std::move(*rootFolder)}};
    for (const std::string& hostName : drive.currentDirectory) {
        const std::optional<FolderName> name =
            FolderNames::lookUpHostName(folder.here().descriptor(), hostName);
        if (!name) {
            break;
        }
        std::optional<HostFolder> opened = openFolder(folder.here(), hostName);
        if (!opened) {
            break;
        }
        folder.enter(*name, std::move(*opened));
    }
    return folder;
}

std::optional<FoundEntry> findEntry(const DosFolder& folder, std::string_view typed) {
    const std::optional<FolderName> name = FolderNames::lookUp(folder.here().descriptor(), typed);
    if (!name) {
        return std::nullopt;
    }
    const std::optional<EntryFacts> facts = inspectEntry(folder.here(), name->hostName);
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
        while (!resolved.folder.isRoot()) {
            resolved.folder.goUp();
        }
    }
    resolved.outcome = PathOutcome::Found;

    for (std::size_t index = 0; index < path.components.size(); ++index) {
        const std::string& component = path.components[index];
        const bool last = index + 1 == path.components.size();
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            resolved.folder.goUp();
            continue;
        }
        std::optional<FoundEntry> entry = findEntry(resolved.folder, component);
        if (last) {
            resolved.leafName = component;
            resolved.leaf = std::move(entry);
            break;
        }
        std::optional<HostFolder> opened;
        if (entry && entry->facts.kind == EntryKind::Folder) {
            opened = openFolder(resolved.folder.here(), entry->name.hostName);
        }
        if (!opened) {
            resolved.outcome = PathOutcome::NoPath;
            break;
        }
        resolved.folder.enter(entry->name, std::move(*opened));
    }
    return resolved;
}

}  // namespace tavro
