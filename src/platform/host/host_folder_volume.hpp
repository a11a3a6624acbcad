#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/volume.hpp"

namespace tavro {

// A drive that is a host folder: every access walks from the folder's descriptor (see
// host_walk.hpp); names that are no valid 8.3 names show as aliases.
class HostFolderVolume : public Volume {
  public:
    // `root` as the user named it; it is resolved each time the root is opened, so that a drive
    // whose folder has gone is no drive.
    explicit HostFolderVolume(std::filesystem::path root);

    std::optional<FolderHandle> root() override;
    std::string location() const override;
    std::optional<std::string> label() const override { return std::nullopt; }
    std::optional<VolumeEntry> find(const FolderHandle& folder, std::string_view typed) override;
    std::optional<VolumeEntry> findHostName(const FolderHandle& folder,
                                            std::string_view hostName) override;
    std::optional<FolderHandle> openFolder(const FolderHandle& folder,
                                           std::string_view hostName) override;
    bool list(const FolderHandle& folder, const std::function<void(const VolumeEntry&)>& each,
              int* errorCode = nullptr) override;
    std::optional<std::time_t> folderTime(const FolderHandle& folder) override;
    std::uint64_t freeBytes(const FolderHandle& folder) override;
    std::unique_ptr<FileReader> openForReading(const FolderHandle& folder,
                                               std::string_view hostName,
                                               int* errorCode = nullptr) override;
    std::unique_ptr<FileWriter> replaceFile(const FolderHandle& folder, std::string_view hostName,
                                            std::string shownPath) override;

  private:
    std::filesystem::path root_;
};

}  // namespace tavro
