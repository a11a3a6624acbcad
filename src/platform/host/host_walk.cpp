// SPDX-License-Identifier: MIT
#include "platform/host/host_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

namespace tavro {

namespace {

// What the system itself follows before it gives up with ELOOP.
constexpr int kMostLinks = 40;

std::vector<std::string_view> componentsOf(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    return components;
}

// The part of an absolute link target below the drive's root, compared component by
// component, so that /x/C2 is not taken for a folder inside /x/C.
std::optional<std::vector<std::string_view>> belowRoot(std::string_view target,
                                                       const std::filesystem::path& root) {
    std::vector<std::string_view> components = componentsOf(target);
    const std::vector<std::string_view> rootComponents = componentsOf(root.native());
    if (components.size() < rootComponents.size()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < rootComponents.size(); ++index) {
        if (components[index] != rootComponents[index]) {
            return std::nullopt;
        }
    }
    components.erase(components.begin(),
                     components.begin() + static_cast<std::ptrdiff_t>(rootComponents.size()));
    return components;
}

// The text of the link open as `linkDescriptor` (opened with O_PATH | O_NOFOLLOW): read from
// the link whose owner was looked at, not from whatever holds its name by now.
std::optional<std::string> readLink(int linkDescriptor) {
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlinkat(linkDescriptor, "", target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return std::nullopt;
    }
    return std::string(target.data(), static_cast<std::size_t>(length));
}

// A link counts only when its owner is us, root, or the owner of what it leads to. Anyone who
// may write a folder of the drive may put a link there, and what it leads to is read with our
// rights: a link to a file its owner could not read itself must not lend it ours.
bool linkTrusted(uid_t linkOwner, const struct stat& target) {
    return linkOwner == ::geteuid() || linkOwner == 0 || linkOwner == target.st_uid;
}

bool sameFile(const struct stat& left, const struct stat& right) {
    return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

std::optional<ResolvedEntry> resolveIn(HostFolder folder, std::string name, int& linksLeft);
bool followLink(HostFolder& folder, std::string& name, const std::string& target, int& linksLeft);

std::optional<HostFolder> openResolvedFolder(const ResolvedEntry& entry) {
    if (!S_ISDIR(entry.status.st_mode)) {
        return std::nullopt;
    }
    if (entry.name == ".") {
        return entry.folder;
    }
    Descriptor opened(::openat(entry.folder.descriptor(), entry.name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // The entry may have been swapped since it was looked at: only the folder seen counts.
    if (!opened || ::fstat(opened.get(), &status) != 0 || !sameFile(status, entry.status)) {
        return std::nullopt;
    }
    return entry.folder.child(std::move(opened));
}

std::optional<ResolvedEntry> resolveIn(HostFolder folder, std::string name, int& linksLeft) {
    // The owners of the links followed for this name, each to be checked against what the
    // name leads to in the end.
    std::vector<uid_t> linkOwners;
    for (;;) {
        struct stat status {};
        if (name == ".") {
            if (::fstat(folder.descriptor(), &status) != 0) {
                return std::nullopt;
            }
        } else {
            if (::fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                return std::nullopt;
            }
            if (S_ISLNK(status.st_mode)) {
                // One descriptor for the link: its owner and its text come from the same link,
                // so no swap of the name can fall between them.
                const Descriptor link(
                    ::openat(folder.descriptor(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
                if (!link || ::fstat(link.get(), &status) != 0 || !S_ISLNK(status.st_mode) ||
                    --linksLeft < 0) {
                    return std::nullopt;
                }
                const std::optional<std::string> target = readLink(link.get());
                if (!target) {
                    return std::nullopt;
                }
                linkOwners.push_back(status.st_uid);
                if (!followLink(folder, name, *target, linksLeft)) {
                    return std::nullopt;
                }
                continue;
            }
        }
        for (const uid_t owner : linkOwners) {
            if (!linkTrusted(owner, status)) {
                return std::nullopt;
            }
        }
        return ResolvedEntry{std::move(folder), std::move(name), status};
    }
}

// Moves `folder` and `name` to where the link text `target`, read in `folder`, names: its
// folders opened one by one (links among them followed and checked on their own), the last
// component left as the name. False when the way leaves the drive or leads nowhere.
bool followLink(HostFolder& folder, std::string& name, const std::string& target, int& linksLeft) {
    std::vector<std::string_view> components;
    if (target.front() == '/') {
        std::optional<std::vector<std::string_view>> below =
            belowRoot(target, folder.canonicalRoot());
        if (!below) {
            return false;
        }
        components = std::move(*below);
        folder = folder.root();
    } else {
        components = componentsOf(target);
    }
    name = ".";
    for (std::size_t index = 0; index < components.size(); ++index) {
        const std::string_view component = components[index];
        const bool last = index + 1 == components.size();
        if (component == "..") {
            // Above the drive's root is outside it.
            if (folder.isRoot()) {
                return false;
            }
            folder = folder.parent();
            continue;
        }
        if (last) {
            name = std::string(component);
            break;
        }
        const std::optional<ResolvedEntry> step =
            resolveIn(folder, std::string(component), linksLeft);
        if (!step) {
            return false;
        }
        std::optional<HostFolder> opened = openResolvedFolder(*step);
        if (!opened) {
            return false;
        }
        folder = std::move(*opened);
    }
    return true;
}

}  // namespace

Expected<HostFolder, SystemError> HostFolder::openRoot(const std::filesystem::path& canonicalRoot) {
    Descriptor descriptor(::open(canonicalRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor) {
        return SystemError{errno};
    }
    HostFolder folder;
    folder.root_ = std::make_shared<const std::filesystem::path>(canonicalRoot);
    folder.chain_.push_back(std::make_shared<const Descriptor>(std::move(descriptor)));
    return folder;
}

HostFolder HostFolder::root() const {
    HostFolder folder;
    folder.root_ = root_;
    folder.chain_.push_back(chain_.front());
    return folder;
}

HostFolder HostFolder::parent() const {
    HostFolder folder = *this;
    if (folder.chain_.size() > 1) {
        folder.chain_.pop_back();
    }
    return folder;
}

HostFolder HostFolder::child(Descriptor descriptor) const {
    HostFolder folder = *this;
    folder.linksFollowed_ = 0;
    folder.chain_.push_back(std::make_shared<const Descriptor>(std::move(descriptor)));
    return folder;
}

std::optional<ResolvedEntry> resolveEntry(const HostFolder& folder, std::string_view hostName) {
    int linksLeft = kMostLinks - folder.linksFollowed();
    std::optional<ResolvedEntry> entry = resolveIn(folder, std::string(hostName), linksLeft);
    if (entry) {
        entry->linksFollowed = kMostLinks - linksLeft;
    }
    return entry;
}

std::optional<EntryFacts> factsOf(const struct stat& status) {
    EntryFacts facts;
    if (S_ISDIR(status.st_mode)) {
        facts.kind = EntryKind::Folder;
    } else if (S_ISREG(status.st_mode)) {
        facts.kind = EntryKind::File;
        facts.size = static_cast<std::uint64_t>(status.st_size);
    } else {
        // Devices, pipes and sockets: reading one could block or never end.
        return std::nullopt;
    }
    facts.modified = status.st_mtime;
    return facts;
}

std::optional<EntryFacts> inspectEntry(const HostFolder& folder, std::string_view hostName) {
    const std::optional<ResolvedEntry> entry = resolveEntry(folder, hostName);
    if (!entry) {
        return std::nullopt;
    }
    return factsOf(entry->status);
}

std::optional<HostFolder> openFolder(const HostFolder& folder, std::string_view hostName) {
    // A plain name is opened straight away: O_NOFOLLOW with O_DIRECTORY opens only a folder that
    // stands at the name itself, never through a link nor a device, so there is nothing for a
    // look beforehand to check. A link, or anything else that fails, takes the walk.
    if (hostName != "." && hostName != ".." && hostName.find('/') == std::string_view::npos) {
        Descriptor opened(::openat(folder.descriptor(), std::string(hostName).c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened) {
            HostFolder child = folder.child(std::move(opened));
            child.linksFollowed_ = folder.linksFollowed_;
            return child;
        }
    }
    const std::optional<ResolvedEntry> entry = resolveEntry(folder, hostName);
    if (!entry) {
        return std::nullopt;
    }
    std::optional<HostFolder> opened = openResolvedFolder(*entry);
    if (opened) {
        opened->linksFollowed_ = entry->linksFollowed;
    }
    return opened;
}

Expected<OpenedFile, SystemError> openFileForReading(const HostFolder& folder,
                                                     std::string_view hostName) {
    const auto failed = [](int error) { return SystemError{error}; };
    const std::optional<ResolvedEntry> entry = resolveEntry(folder, hostName);
    if (!entry || !S_ISREG(entry->status.st_mode) || entry->name == ".") {
        return failed(ENOENT);
    }
    Descriptor opened(::openat(entry->folder.descriptor(), entry->name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened) {
        return failed(errno == ELOOP ? ENOENT : errno);
    }
    // Only the file whose owner the walk checked counts, not one put in its place since.
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !sameFile(status, entry->status)) {
        return failed(ENOENT);
    }
    const FileIdentity identity{static_cast<std::uint64_t>(status.st_dev),
                                static_cast<std::uint64_t>(status.st_ino)};
    return OpenedFile{std::move(opened), identity};
}

Expected<DirectoryStream, SystemError> readFolder(int folderDescriptor) {
    Descriptor own(::openat(folderDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own) {
        return SystemError{errno};
    }
    DirectoryStream stream(::fdopendir(own.get()));
    if (!stream) {
        return SystemError{errno};
    }
    own.release();
    return stream;
}

}  // namespace tavro
