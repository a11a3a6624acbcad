#include "platform/host/host_folder_volume.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/host/folder_listing.hpp"
#include "platform/host/host_files.hpp"
#include "platform/host/host_folder.hpp"
#include "platform/host/host_walk.hpp"

namespace tavro {

namespace {

struct HostVolumeFolder : VolumeFolder {
    explicit HostVolumeFolder(HostFolder opened) : folder(std::move(opened)) {}
    HostFolder folder;
};

const HostFolder& hostFolder(const FolderHandle& handle) {
    return static_cast<const HostVolumeFolder&>(*handle).folder;
}

FolderHandle handleOf(HostFolder folder) {
    return std::make_shared<const HostVolumeFolder>(std::move(folder));
}

std::optional<VolumeEntry> entryOf(const HostFolder& folder, std::optional<FolderName> name) {
    if (!name) {
        return std::nullopt;
    }
    const std::optional<EntryFacts> facts = inspectEntry(folder, name->hostName);
    if (!facts) {
        return std::nullopt;
    }
    return VolumeEntry{std::move(name->hostName), std::move(name->dosName), *facts};
}

}  // namespace

HostFolderVolume::HostFolderVolume(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<FolderHandle> HostFolderVolume::root() {
    const std::optional<std::filesystem::path> canonical = canonicalPath(root_);
    if (!canonical) {
        return std::nullopt;
    }
    std::optional<HostFolder> opened = HostFolder::openRoot(*canonical);
    if (!opened) {
        return std::nullopt;
    }
    return handleOf(std::move(*opened));
}

std::string HostFolderVolume::location() const {
    const std::optional<std::filesystem::path> canonical = canonicalPath(root_);
    return (canonical ? *canonical : root_).string();
}

std::optional<VolumeEntry> HostFolderVolume::find(const FolderHandle& folder,
                                                  std::string_view typed) {
    const HostFolder& here = hostFolder(folder);
    return entryOf(here, FolderNames::lookUp(here.descriptor(), typed));
}

std::optional<VolumeEntry> HostFolderVolume::findHostName(const FolderHandle& folder,
                                                          std::string_view hostName) {
    const HostFolder& here = hostFolder(folder);
    return entryOf(here, FolderNames::lookUpHostName(here.descriptor(), hostName));
}

std::optional<FolderHandle> HostFolderVolume::openFolder(const FolderHandle& folder,
                                                         std::string_view hostName) {
    std::optional<HostFolder> opened = tavro::openFolder(hostFolder(folder), hostName);
    if (!opened) {
        return std::nullopt;
    }
    return handleOf(std::move(*opened));
}

bool HostFolderVolume::list(const FolderHandle& folder,
                            const std::function<void(const VolumeEntry&)>& each, int* errorCode) {
    return listFolderEntries(hostFolder(folder), each, errorCode);
}

std::optional<std::time_t> HostFolderVolume::folderTime(const FolderHandle& folder) {
    struct stat status {};
    if (::fstat(hostFolder(folder).descriptor(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_mtime;
}

std::uint64_t HostFolderVolume::freeBytes(const FolderHandle& folder) {
    struct statvfs volume {};
    if (::fstatvfs(hostFolder(folder).descriptor(), &volume) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

std::unique_ptr<FileReader> HostFolderVolume::openForReading(const FolderHandle& folder,
                                                             std::string_view hostName,
                                                             int* errorCode) {
    Descriptor opened = openFileForReading(hostFolder(folder), hostName, errorCode);
    if (!opened) {
        return nullptr;
    }
    return std::make_unique<HostFileReader>(std::move(opened));
}

std::unique_ptr<FileWriter> HostFolderVolume::replaceFile(const FolderHandle& folder,
                                                          std::string_view hostName,
                                                          std::string shownPath) {
    return std::make_unique<FileReplacement>(hostFolder(folder), std::string(hostName),
                                             std::move(shownPath));
}

}  // namespace tavro
