// SPDX-License-Identifier: MIT
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/volume.hpp"
#include "platform/host/descriptor.hpp"

namespace tavro {

// An open folder inside a drive, with every folder above it up to the drive's root held open
// too. Everything the program does on a drive starts from these descriptors: a host path is
// never opened again after the drive's root, so a folder swapped for a link while we work
// cannot lead us outside. A link's ".." climbs back through the folders held here.
class HostFolder {
  public:
    // The drive's root, from its canonical host path (what the user named, resolved once).
    static Expected<HostFolder, SystemError> openRoot(const std::filesystem::path& canonicalRoot);

    int descriptor() const { return chain_.back()->get(); }
    bool isRoot() const { return chain_.size() == 1; }
    const std::filesystem::path& canonicalRoot() const { return *root_; }
    HostFolder root() const;
    HostFolder parent() const;
    HostFolder child(Descriptor descriptor) const;
    // The links followed on the way from the root to this folder as it was named. A path that
    // needs more than 40 in all leads nowhere, as a host path would (ELOOP), so a link to a
    // folder above it ends after 40 turns instead of giving ever longer paths.
    int linksFollowed() const { return linksFollowed_; }

  private:
    friend std::optional<HostFolder> openFolder(const HostFolder&, std::string_view);
    int linksFollowed_ = 0;
    std::shared_ptr<const std::filesystem::path> root_;
    std::vector<std::shared_ptr<const Descriptor>> chain_;
};

// Where a name in a folder leads once links are followed: the folder that holds the entry at
// the end, its name there ("." when a link names that folder itself), and its status. A link
// counts only when it stays inside the drive: a relative one is followed from its own folder,
// an absolute one only when it starts with the drive root's canonical path. Escaping and
// dangling links, loops and paths of more than 40 links in all give nullopt, and so does a link
// whose owner is neither us, nor root, nor the owner of what it leads to.
struct ResolvedEntry {
    HostFolder folder;
    std::string name;
    struct stat status {};
    int linksFollowed = 0;  // from the root, those on the way to the folder named included
};

std::optional<ResolvedEntry> resolveEntry(const HostFolder& folder, std::string_view hostName);

// What one entry of `folder` is: a folder or a regular file inside the drive, or nullopt for
// anything else (an escaping link, a device, a pipe, an entry that has gone).
std::optional<EntryFacts> inspectEntry(const HostFolder& folder, std::string_view hostName);
// The same from a status already taken of what the walk reached (no link).
std::optional<EntryFacts> factsOf(const struct stat& status);

// The folder an entry names, opened; nullopt when it is not a folder inside the drive.
std::optional<HostFolder> openFolder(const HostFolder& folder, std::string_view hostName);

// The regular file an entry names, opened for reading without blocking (a pipe put in its
// place cannot stall us; it is refused). Else the errno (ENOENT for anything that is not a
// regular file inside the drive).
// The file comes with its identity, taken from what was opened.
struct OpenedFile {
    Descriptor descriptor;
    FileIdentity identity;
};
Expected<OpenedFile, SystemError> openFileForReading(const HostFolder& folder,
                                                     std::string_view hostName);

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

// The names of the folder open as `folderDescriptor`, read from the start on a descriptor of
// their own; the errno when the folder cannot be read.
Expected<DirectoryStream, SystemError> readFolder(int folderDescriptor);

}  // namespace tavro
