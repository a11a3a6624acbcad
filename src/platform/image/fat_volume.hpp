// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/volume.hpp"
#include "platform/image/boot_sector.hpp"
#include "platform/image/image_store.hpp"
#include "platform/image/refusal.hpp"

namespace tavro {

struct FatVolumeState;

// A FAT12 or FAT16 volume inside a disk image, as a drive. Names are the volume's own 8.3
// names, so there are no aliases; times are the directory entries' DOS local times; the free
// bytes are the FAT's free clusters.
//
// A file is written so that a crash at any point leaves the old file or the new one whole, and
// at worst clusters that no file uses: the new data goes to free clusters, then its chain into
// every FAT copy, then the directory entry (a replaced file keeps its slot, switched to the new
// chain in one sector write), and only then is the old chain freed. Each step reaches the disk
// before the next begins; the data and the FAT copies share one flush, so a crash can leave the
// copies different. Before the first write the whole volume is checked: a broken chain or two
// files sharing a cluster refuse every write, since freeing or taking clusters could then damage
// a file. The FAT is read from the disk again before each writer's first write, so that what
// another program wrote meanwhile is planned around, not undone.
class FatVolume : public Volume {
  public:
    // The volume that lies `offset` bytes into `store`, at most `length` bytes long; `location`
    // names it in messages (the image, and the partition's number). Reads the boot sector, the
    // first FAT and the root folder's label.
    static Expected<std::shared_ptr<FatVolume>, Refusal> open(std::shared_ptr<ImageStore> store,
                                                              std::uint64_t offset,
                                                              std::uint64_t length,
                                                              std::string location);
    ~FatVolume() override;

    // Unreachable once another file has taken the image's place.
    Expected<FolderHandle, std::string> root() override;
    std::string location() const override;
    std::optional<std::string> label() const override;
    bool timesAreLocal() const override { return true; }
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

    const FatGeometry& geometry() const;
    // Sound, or the damage that refuses every write, named as the refusal names it. The volume
    // is walked once, on the first call or the first write.
    Expected<Success, Refusal> checkSound();

  private:
    explicit FatVolume(std::shared_ptr<FatVolumeState> state) : state_(std::move(state)) {}
    std::shared_ptr<FatVolumeState> state_;
};

}  // namespace tavro
