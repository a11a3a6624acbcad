// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/volume.hpp"
#include "platform/host/host_flushes.hpp"
#include "platform/host/host_walk.hpp"

namespace tavro {

class FolderTable;

// A drive that is a host folder: every access walks from the folder's descriptor (see
// host_walk.hpp); names that are no valid 8.3 names show as aliases.
//
// The names of the folders it listed or had to read whole for an alias are kept, with the
// folder's identity and times, so that the look-ups of the commands that follow (each command
// walks from the root again) do not read those folders again. One fstat tells whether a kept
// table still holds: a folder whose entries changed has a new modification and change time.
class HostFolderVolume : public Volume {
  public:
    // `root` as the user named it; it is resolved each time the root is opened, so that a drive
    // whose folder has gone is no drive. `flushes` are those of the files it replaces.
    explicit HostFolderVolume(std::filesystem::path root,
                              std::shared_ptr<HostFlushes> flushes = systemFlushes());

    Expected<FolderHandle, std::string> root() override;
    std::string location() const override;
    std::optional<std::string> label() const override { return std::nullopt; }
    std::optional<VolumeEntry> find(const FolderHandle& folder, std::string_view typed) override;
    std::optional<VolumeEntry> findHostName(const FolderHandle& folder,
                                            std::string_view hostName) override;
    std::optional<FolderHandle> openFolder(const FolderHandle& folder,
                                           std::string_view hostName) override;
    Expected<Success, SystemError> list(
        const FolderHandle& folder, const std::function<void(const VolumeEntry&)>& each) override;
    std::optional<std::time_t> folderTime(const FolderHandle& folder) override;
    std::uint64_t freeBytes(const FolderHandle& folder) override;
    Expected<std::unique_ptr<FileReader>, SystemError> openForReading(
        const FolderHandle& folder, std::string_view hostName) override;
    std::unique_ptr<FileWriter> replaceFile(const FolderHandle& folder, std::string_view hostName,
                                            std::string shownPath) override;

  private:
    // A folder as it was when its names were read.
    struct FolderStamp {
        FileIdentity identity;
        timespec modified{};
        timespec changed{};
    };
    struct KeptTable {
        FolderStamp stamp;
        std::shared_ptr<const FolderTable> table;
    };

    // The kept table of the folder open as `descriptor`, if it still holds.
    const FolderTable* keptTable(int descriptor);
    // Reads the folder's names (with kinds when `listed` is given) and keeps them when the
    // folder's times can be trusted to show a later change.
    Expected<std::shared_ptr<const FolderTable>, SystemError> readTable(int descriptor,
                                                                        const HostFolder* listed);
    void forget(const FileIdentity& identity);

    std::filesystem::path root_;
    std::shared_ptr<HostFlushes> flushes_;
    // The root folder as last opened, and which folder it is.
    std::optional<HostFolder> openedRoot_;
    FileIdentity openedRootIdentity_;
    // The path it was opened by, resolved: messages name it without resolving the path again.
    std::string openedRootPath_;
    // The most recently used last.
    std::vector<KeptTable> kept_;
};

}  // namespace tavro
