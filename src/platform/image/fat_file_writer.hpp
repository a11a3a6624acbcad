// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/volume.hpp"
#include "platform/image/fat_folder.hpp"
#include "platform/image/fat_on_disk.hpp"
#include "platform/image/fat_volume_state.hpp"

namespace tavro {

// A file written into a folder of a FAT volume, in the order that keeps a crash harmless (see
// FatVolume): the data into free clusters, its chain into the FAT, the folder slot, and only
// then the old chain freed, each step on the disk before the next.
class FatFileWriter : public FileWriter {
  public:
    FatFileWriter(std::shared_ptr<FatVolumeState> state, std::uint32_t folderCluster,
                  std::string hostName, std::string shownPath)
        : state_(std::move(state)),
          folderCluster_(folderCluster),
          hostName_(std::move(hostName)),
          shownPath_(std::move(shownPath)) {}

    ~FatFileWriter() override { releaseClusters(); }
    FatFileWriter(const FatFileWriter&) = delete;
    FatFileWriter& operator=(const FatFileWriter&) = delete;

    WriteStatus open() override;
    WriteStatus write(std::string_view bytes) override;
    WriteStatus appendFrom(FileReader& source) override;
    void setLimit(std::uint64_t bytes) override { limit_ = bytes; }
    CommitStatus commit(bool durable) override;
    std::optional<FileIdentity> identity() const override { return identity_; }
    std::shared_ptr<const void> keepWritten() override;

  private:
    template <typename T>
    using Step = Expected<T, WriteFailure>;

    // The failure of a step, kept as the writer's failure unless an earlier one is: every later
    // step fails with the first.
    WriteFailure fail(FileFault fault, int errorCode, std::string detail) {
        if (!failure_) {
            failure_ = WriteFailure{fault, errorCode, shownPath_ + ": " + detail};
        }
        return *failure_;
    }
    WriteFailure failOnDisk(std::string_view step, SystemError error) {
        return fail(FileFault::Target, error.code,
                    std::string(step) + ": " + std::strerror(error.code));
    }
    // Once the FAT has begun to change, what is on disk after a failure is not known.
    WriteFailure failChanging(std::string_view step, SystemError error) {
        const WriteFailure failure = failOnDisk(step, error);
        if (!state_->writeFailed) {
            state_->writeFailed = failure.detail;
        }
        return failure;
    }
    WriteFailure failWith(std::string_view reason) {
        return fail(FileFault::Target, EIO, std::string(reason));
    }
    // The earlier failure, or one for a call that comes before open or after commit.
    WriteStatus usable() const;
    // Whether the FAT write went through; otherwise the failure, named after `step`, and
    // `changedReason` when another program changed one of the entries first.
    WriteStatus fatWritten(const Expected<Success, FatWriteFailure>& outcome, std::string_view step,
                           std::string_view changedReason);
    WriteStatus writable();
    WriteStatus planOnDisk();
    WriteStatus sound();
    WriteStatus stillAtPath();
    Step<std::vector<std::uint32_t>> takeFreeClusters(std::size_t count);
    WriteStatus checkTarget(const FolderSlots& folder, std::optional<std::size_t> slot);
    WriteStatus writeOut(bool everything);
    // Where a new or replaced entry goes: its slot, whether that slot held the folder's end
    // mark, and the cluster the folder grows by to hold it, if it must grow.
    struct EntryPlace {
        std::size_t slot = 0;
        bool slotWasEnd = false;
        std::optional<std::uint32_t> newFolderCluster;
    };
    CommitStatus placeEntry(const FolderSlots& folder, std::optional<std::size_t> existing,
                            bool durable);
    Step<std::vector<std::uint32_t>> oldChainOf(const FolderSlots& folder,
                                                std::optional<std::size_t> existing);
    Step<EntryPlace> entryPlace(const FolderSlots& folder, std::optional<std::size_t> existing);
    WriteStatus writeChains(const FolderSlots& folder, const EntryPlace& place);
    // The slot's offset on the image.
    Step<std::uint64_t> writeEntry(const FolderSlots& folder, std::optional<std::size_t> existing,
                                   const EntryPlace& place);
    void fillEntry(std::span<std::uint8_t> entry, bool existing) const;
    WriteStatus moveEndMark(const FolderSlots& folder, std::size_t slot,
                            std::span<std::uint8_t, kSector> sector, std::uint64_t sectorOffset);
    CommitStatus freeOldChain(const std::vector<std::uint32_t>& oldChain, bool durable);
    void releaseClusters();

    std::shared_ptr<FatVolumeState> state_;
    std::uint32_t folderCluster_;
    std::string hostName_;
    std::string shownPath_;
    std::array<std::uint8_t, 11> packedName_{};
    bool opened_ = false;
    bool committed_ = false;
    std::vector<std::uint8_t> pending_;
    // The clusters that hold the bytes written out so far, in order.
    std::vector<std::uint32_t> clusters_;
    std::uint64_t accepted_ = 0;
    std::optional<std::uint64_t> limit_;
    std::uint32_t firstCluster_ = 0;
    std::optional<FileIdentity> identity_;
    std::optional<WriteFailure> failure_;
};

}  // namespace tavro
