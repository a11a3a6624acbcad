// SPDX-License-Identifier: MIT
#include "platform/image/fat_volume.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/dos_names.hpp"
#include "platform/image/cluster_reservations.hpp"
#include "platform/image/directory_entry.hpp"
#include "platform/image/fat_folder.hpp"
#include "platform/image/fat_on_disk.hpp"
#include "platform/image/fat_table.hpp"
#include "platform/image/image_reasons.hpp"

namespace tavro {

namespace {

constexpr std::size_t kSector = 512;
// Data waits in memory until this much has come, so that large files go out in few writes and
// small ones (WIN2.COM, a listing) in one.
constexpr std::size_t kWriteChunk = 64 * 1024;
// A file's size field has 32 bits.
constexpr std::uint64_t kLargestFile = 0xFFFFFFFF;

// Device numbers that no host device has in practice, one for each volume opened, so that a
// file's identity names its volume.
std::uint64_t nextDeviceNumber() {
    static std::atomic<std::uint64_t> counter{0};
    return 0xFA7ULL << 52 | ++counter;
}

std::time_t dosEpoch() {
    return dosStampAsUtc(DosStamp{(0 << 9) | (1 << 5) | 1, 0});
}

std::uint64_t ceilingDivide(std::uint64_t value, std::uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

}  // namespace

struct FatVolumeState {
    FatVolumeState(std::shared_ptr<ImageStore> imageStore, std::uint64_t volumeOffset,
                   const FatGeometry& volumeGeometry, FatTable table, std::string where)
        : store(std::move(imageStore)),
          offset(volumeOffset),
          geometry(volumeGeometry),
          fat(std::move(table)),
          location(std::move(where)),
          device(nextDeviceNumber()),
          reservations(geometry.lastCluster()),
          freeClusters(fat.freeCount()) {}

    bool read(std::uint64_t at, std::span<std::uint8_t> bytes) const {
        return store->read(offset + at, bytes);
    }
    bool write(std::uint64_t at, std::span<const std::uint8_t> bytes) const {
        return store->write(offset + at, bytes);
    }
    FatPlace fatPlace() const { return FatPlace{*store, offset, geometry}; }

    std::shared_ptr<ImageStore> store;
    std::uint64_t offset;
    FatGeometry geometry;
    FatTable fat;
    std::string location;
    std::uint64_t device;
    std::optional<std::string> label;
    std::time_t rootTime = 0;
    // Why root() last failed.
    std::string rootFailure;
    ClusterReservations reservations;
    std::uint32_t freeClusters;
    // Whether the volume was checked before its first write, and what was found ("" if sound).
    std::optional<std::string> damage;
    // A write failed after it had begun to change the FAT: what is on disk is no longer known.
    // What failed, for every later refusal.
    std::optional<std::string> writeFailed;
};

namespace {

struct FatFolderHandle : VolumeFolder {
    FatFolderHandle(std::uint32_t cluster, std::time_t stamp)
        : firstCluster(cluster), time(stamp) {}
    std::uint32_t firstCluster;  // 0: the root folder
    std::time_t time;
};

const FatFolderHandle& fatFolder(const FolderHandle& handle) {
    return static_cast<const FatFolderHandle&>(*handle);
}

EntryFacts factsOf(const DirectoryEntry& entry) {
    EntryFacts facts;
    facts.kind = entry.isFolder() ? EntryKind::Folder : EntryKind::File;
    facts.size = entry.isFolder() ? 0 : entry.size;
    facts.modified = dosStampAsUtc(DosStamp{entry.date, entry.time});
    return facts;
}

// Every file and folder reached from the root, each chain walked once: a chain that is broken,
// a file longer than its chain, a folder without clusters or a cluster used twice is damage
// that a write could make worse. "" when none is found.
std::string findDamage(const FatVolumeState& state) {
    const FatTable& fat = state.fat;
    std::vector<bool> used(state.geometry.lastCluster() + 1, false);
    const auto claim = [&used](const std::vector<std::uint32_t>& clusters) {
        for (const std::uint32_t cluster : clusters) {
            if (used[cluster]) {
                return false;
            }
            used[cluster] = true;
        }
        return true;
    };
    std::vector<std::uint32_t> folders{0};
    while (!folders.empty()) {
        const std::uint32_t folderCluster = folders.back();
        folders.pop_back();
        const Expected<FolderSlots, Refusal> folder =
            readFolder(state.fatPlace(), state.fat, folderCluster);
        if (!folder) {
            return folder.failure().reason;
        }
        for (std::size_t index = 0; index < folder->count(); ++index) {
            const SlotKind kind = slotKind(folder->slot(index));
            if (kind == SlotKind::End) {
                break;
            }
            if (kind != SlotKind::Entry) {
                continue;
            }
            const DirectoryEntry entry = parseEntry(folder->slot(index));
            if (entry.firstCluster == 0) {
                if (entry.isFolder()) {
                    return std::string(image_reasons::kFolderWithoutCluster);
                }
                if (entry.size > 0) {
                    return std::string(image_reasons::kChainShorterThanFile);
                }
                continue;
            }
            const Expected<std::vector<std::uint32_t>, Refusal> chain =
                fat.chain(entry.firstCluster);
            if (!chain) {
                return chain.failure().reason;
            }
            if (!entry.isFolder() &&
                chain->size() < ceilingDivide(entry.size, state.geometry.clusterBytes())) {
                return std::string(image_reasons::kChainShorterThanFile);
            }
            if (!claim(*chain)) {
                return std::string(image_reasons::kCrossLinked);
            }
            if (entry.isFolder()) {
                folders.push_back(entry.firstCluster);
            }
        }
    }
    return {};
}

class FatFileReader : public FileReader {
  public:
    FatFileReader(std::shared_ptr<FatVolumeState> state, std::vector<std::uint32_t> clusters,
                  std::uint32_t size, FileIdentity identity)
        : state_(std::move(state)),
          clusters_(std::move(clusters)),
          size_(size),
          identity_(identity) {}

    long read(char* buffer, std::size_t size) override {
        if (position_ >= size_ || size == 0) {
            return 0;
        }
        const std::uint64_t wanted = std::min<std::uint64_t>(size, size_ - position_);
        const std::uint32_t clusterBytes = state_->geometry.clusterBytes();
        const std::size_t first = static_cast<std::size_t>(position_ / clusterBytes);
        const std::uint64_t within = position_ % clusterBytes;
        // As far as the clusters follow each other on the disk.
        std::uint64_t run = clusterBytes - within;
        for (std::size_t index = first + 1; run < wanted && index < clusters_.size() &&
                                            clusters_[index] == clusters_[index - 1] + 1;
             ++index) {
            run += clusterBytes;
        }
        const std::size_t count = static_cast<std::size_t>(std::min(wanted, run));
        if (!state_->read(
                state_->geometry.clusterOffset(clusters_[first]) + within,
                std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer), count))) {
            return -1;
        }
        position_ += count;
        return static_cast<long>(count);
    }

    FileIdentity identity() const override { return identity_; }

  private:
    std::shared_ptr<FatVolumeState> state_;
    std::vector<std::uint32_t> clusters_;
    std::uint32_t size_;
    FileIdentity identity_;
    std::uint64_t position_ = 0;
};

// A slot and the first cluster name a file while the first cluster cannot be given to another
// file, which the writer's pin makes sure of (a replaced file keeps its slot, so the slot alone
// would not do). Two empty files in one slot look alike, and read alike.
FileIdentity identityOf(const FatVolumeState& state, std::uint64_t slotOffset,
                        std::uint32_t firstCluster) {
    return FileIdentity{state.device, (slotOffset / kSlotSize) << 32 | firstCluster};
}

struct Pin {
    Pin(std::shared_ptr<FatVolumeState> pinnedState, std::uint32_t pinnedCluster)
        : state(std::move(pinnedState)), cluster(pinnedCluster) {
        state->reservations.pin(cluster);
    }
    ~Pin() { state->reservations.unpin(cluster); }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    std::shared_ptr<FatVolumeState> state;
    std::uint32_t cluster;
};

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

    bool open() override;
    bool write(std::string_view bytes) override;
    bool appendFrom(FileReader& source) override;
    void setLimit(std::uint64_t bytes) override { limit_ = bytes; }
    CommitOutcome commit(bool durable) override;

    FileFault fault() const override { return fault_; }
    int errorCode() const override { return errorCode_; }
    std::string errorDetail() const override {
        return fault_ == FileFault::None ? std::string() : shownPath_ + ": " + detail_;
    }
    std::optional<FileIdentity> identity() const override { return identity_; }
    std::shared_ptr<const void> keepWritten() override {
        if (!identity_ || firstCluster_ == 0) {
            return nullptr;
        }
        return std::make_shared<const Pin>(state_, firstCluster_);
    }

  private:
    bool fail(FileFault fault, int errorCode, std::string detail) {
        if (fault_ == FileFault::None) {
            fault_ = fault;
            errorCode_ = errorCode;
            detail_ = std::move(detail);
        }
        return false;
    }
    bool failOnDisk(std::string_view step) {
        const int errorCode = errno;
        return fail(FileFault::Target, errorCode,
                    std::string(step) + ": " + std::strerror(errorCode));
    }
    // Once the FAT has begun to change, what is on disk after a failure is not known.
    bool failChanging(std::string_view step) {
        failOnDisk(step);
        if (!state_->writeFailed) {
            state_->writeFailed = errorDetail();
        }
        return false;
    }
    bool failWith(std::string_view reason) {
        return fail(FileFault::Target, EIO, std::string(reason));
    }
    // Whether the FAT write went through; otherwise the failure, named after `step`, and
    // `changedReason` when another program changed one of the entries first.
    bool fatWritten(FatWrite outcome, std::string_view step, std::string_view changedReason);
    bool writable();
    bool planOnDisk();
    bool sound();
    bool stillAtPath();
    std::optional<std::vector<std::uint32_t>> takeFreeClusters(std::size_t count);
    bool checkTarget(const FolderSlots& folder, std::optional<std::size_t> slot);
    bool writeOut(bool everything);
    // Where a new or replaced entry goes: its slot, whether that slot held the folder's end
    // mark, and the cluster the folder grows by to hold it, if it must grow.
    struct EntryPlace {
        std::size_t slot = 0;
        bool slotWasEnd = false;
        std::optional<std::uint32_t> newFolderCluster;
    };
    CommitOutcome placeEntry(const FolderSlots& folder, std::optional<std::size_t> existing,
                             bool durable);
    std::optional<std::vector<std::uint32_t>> oldChainOf(const FolderSlots& folder,
                                                         std::optional<std::size_t> existing);
    std::optional<EntryPlace> entryPlace(const FolderSlots& folder,
                                         std::optional<std::size_t> existing);
    bool writeChains(const FolderSlots& folder, const EntryPlace& place);
    std::optional<std::uint64_t> writeEntry(const FolderSlots& folder,
                                            std::optional<std::size_t> existing,
                                            const EntryPlace& place);
    void fillEntry(std::span<std::uint8_t> entry, bool existing) const;
    bool moveEndMark(const FolderSlots& folder, std::size_t slot,
                     std::span<std::uint8_t, kSector> sector, std::uint64_t sectorOffset);
    CommitOutcome freeOldChain(const std::vector<std::uint32_t>& oldChain, bool durable);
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
    FileFault fault_ = FileFault::None;
    int errorCode_ = 0;
    std::string detail_;
};

bool FatFileWriter::writable() {
    FatVolumeState& state = *state_;
    if (!state.store->writable()) {
        return fail(FileFault::Target, EROFS, std::string(image_reasons::kReadOnly));
    }
    if (state.writeFailed) {
        return failWith(image_reasons::earlierWriteFailed(*state.writeFailed));
    }
    return stillAtPath() && planOnDisk() && sound();
}

// Another program may have written to the image since its FAT was read (mtools and emulators
// that take no lock). Each write is planned on the FAT that is on the disk now; folders are
// always read from the disk. Clusters that a writer of ours has filled but not yet committed
// are free on the disk too: once another program has taken one, what it wrote there is no
// longer known, and nothing more is written.
bool FatFileWriter::planOnDisk() {
    FatVolumeState& state = *state_;
    std::optional<std::vector<std::uint8_t>> now = readFat(state.fatPlace());
    if (!now) {
        return failOnDisk("read FAT");
    }
    if (*now == state.fat.bytes()) {
        return true;
    }
    FatTable onDisk(state.geometry, std::move(*now));
    for (std::uint32_t cluster = 2; cluster <= state.geometry.lastCluster(); ++cluster) {
        if (state.reservations.isReserved(cluster) && !onDisk.isFree(cluster)) {
            return failWith(image_reasons::kImageChanged);
        }
    }
    state.fat = std::move(onDisk);
    state.freeClusters = state.fat.freeCount();
    state.damage.reset();
    return true;
}

// The volume is walked again whenever the FAT changed on the disk: what another program wrote
// may be damage.
bool FatFileWriter::sound() {
    FatVolumeState& state = *state_;
    if (!state.damage) {
        state.damage = findDamage(state);
    }
    if (!state.damage->empty()) {
        return failWith(image_reasons::damaged(*state.damage));
    }
    return true;
}

bool FatFileWriter::stillAtPath() {
    const Expected<Done, Refusal> same = state_->store->stillAtPath();
    return same.ok() || failWith(same.failure().reason);
}

// Clusters for `count` more clusters of data, free in the FAT on the disk just before they are
// written: when another program took one of them meanwhile, the write is planned again on what
// the disk holds.
std::optional<std::vector<std::uint32_t>> FatFileWriter::takeFreeClusters(std::size_t count) {
    FatVolumeState& state = *state_;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<std::vector<std::uint32_t>> taken = state.reservations.take(state.fat, count);
        if (!taken) {
            fail(FileFault::Target, ENOSPC, std::string(image_reasons::kVolumeFull));
            return std::nullopt;
        }
        const std::optional<bool> free = freeOnDisk(state.fatPlace(), state.fat, *taken);
        if (free && *free) {
            return taken;
        }
        state.reservations.release(*taken);
        if (!free) {
            failOnDisk("read FAT");
            return std::nullopt;
        }
        if (!planOnDisk() || !sound()) {
            return std::nullopt;
        }
    }
    // Another program keeps taking clusters: better no file than a race with it.
    failWith(image_reasons::kImageChanged);
    return std::nullopt;
}

bool FatFileWriter::fatWritten(FatWrite outcome, std::string_view step,
                               std::string_view changedReason) {
    FatVolumeState& state = *state_;
    state.freeClusters = state.fat.freeCount();
    switch (outcome) {
        case FatWrite::Written:
            return true;
        case FatWrite::ChangedOnDisk:
            return failWith(changedReason);
        case FatWrite::ReadFailed:
            return failOnDisk(std::string(step) + ": read FAT");
        case FatWrite::WriteFailed:
            return failChanging(step);
    }
    return false;
}

bool FatFileWriter::checkTarget(const FolderSlots& folder, std::optional<std::size_t> slot) {
    if (!slot) {
        return true;
    }
    const DirectoryEntry old = parseEntry(folder.slot(*slot));
    if (old.isFolder()) {
        return fail(FileFault::Target, EISDIR, std::strerror(EISDIR));
    }
    // DOS refuses to overwrite a read-only file with "Access denied", which is what the
    // interpreter says for EROFS.
    if ((old.attributes & attributes::kReadOnly) != 0) {
        return fail(FileFault::Target, EROFS, std::string(image_reasons::kReadOnlyFile));
    }
    return true;
}

bool FatFileWriter::open() {
    const std::optional<std::array<std::uint8_t, 11>> packed = packShortName(hostName_);
    if (!packed) {
        return fail(FileFault::Target, EINVAL, "not an 8.3 name");
    }
    packedName_ = *packed;
    if (!writable()) {
        return false;
    }
    const Expected<FolderSlots, Refusal> folder =
        readFolder(state_->fatPlace(), state_->fat, folderCluster_);
    if (!folder) {
        return fail(FileFault::Target, EIO, folder.failure().reason);
    }
    const std::optional<std::size_t> existing = findSlot(*folder, hostName_);
    if (!checkTarget(*folder, existing)) {
        return false;
    }
    // Said before any byte is written; the commit looks again.
    if (!existing && folder->firstCluster == 0 && !freeSlot(*folder)) {
        return fail(FileFault::Target, EMLINK, std::string(image_reasons::kRootFull));
    }
    opened_ = true;
    return true;
}

bool FatFileWriter::write(std::string_view bytes) {
    if (fault_ != FileFault::None || !opened_ || committed_) {
        return false;
    }
    if (limit_ && accepted_ + bytes.size() > *limit_) {
        return fail(FileFault::TooLarge, EFBIG, "would pass " + std::to_string(*limit_) + " bytes");
    }
    if (accepted_ + bytes.size() > kLargestFile) {
        return fail(FileFault::Target, EFBIG, "a FAT file holds at most 4 GiB less one byte");
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    accepted_ += bytes.size();
    return pending_.size() < kWriteChunk || writeOut(false);
}

bool FatFileWriter::appendFrom(FileReader& source) {
    if (fault_ != FileFault::None || !opened_) {
        return false;
    }
    std::vector<char> chunk(kWriteChunk);
    for (;;) {
        const long got = source.read(chunk.data(), chunk.size());
        if (got < 0) {
            const int errorCode = errno;
            return fail(FileFault::Source, errorCode,
                        std::string("read source: ") + std::strerror(errorCode));
        }
        if (got == 0) {
            return true;
        }
        if (!write(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
    }
}

// Puts the whole clusters of what is pending (everything, the last cluster padded to its
// sector, when `everything`) into free clusters, each run of neighbouring clusters in one write.
bool FatFileWriter::writeOut(bool everything) {
    FatVolumeState& state = *state_;
    const std::size_t clusterBytes = state.geometry.clusterBytes();
    const std::size_t count =
        everything ? ceilingDivide(pending_.size(), clusterBytes) : pending_.size() / clusterBytes;
    if (count == 0) {
        return true;
    }
    const std::optional<std::vector<std::uint32_t>> taken = takeFreeClusters(count);
    if (!taken) {
        return false;
    }
    clusters_.insert(clusters_.end(), taken->begin(), taken->end());
    const std::size_t bytesOut = std::min(pending_.size(), count * clusterBytes);
    pending_.resize(std::max(pending_.size(), ceilingDivide(bytesOut, kSector) * kSector), 0);
    std::size_t index = 0;
    while (index < count) {
        std::size_t runEnd = index + 1;
        while (runEnd < count && (*taken)[runEnd] == (*taken)[runEnd - 1] + 1) {
            ++runEnd;
        }
        const std::size_t from = index * clusterBytes;
        const std::size_t length = std::min(runEnd * clusterBytes, pending_.size()) - from;
        if (!state.write(state.geometry.clusterOffset((*taken)[index]),
                         std::span<const std::uint8_t>(pending_).subspan(from, length))) {
            return failOnDisk("write data");
        }
        index = runEnd;
    }
    pending_.erase(
        pending_.begin(),
        pending_.begin() + static_cast<long>(std::min(pending_.size(), count * clusterBytes)));
    if (everything) {
        pending_.clear();
    }
    return true;
}

void FatFileWriter::releaseClusters() {
    state_->reservations.release(clusters_);
    clusters_.clear();
}

CommitOutcome FatFileWriter::commit(bool durable) {
    if (fault_ != FileFault::None || !opened_ || committed_) {
        return CommitOutcome::NotWritten;
    }
    FatVolumeState& state = *state_;
    if (state.writeFailed) {
        failWith(image_reasons::earlierWriteFailed(*state.writeFailed));
        return CommitOutcome::NotWritten;
    }
    // The old chain and the folder are found on the FAT as it is now; the clusters this writer
    // filled must still be free there.
    if (!stillAtPath() || !planOnDisk() || !sound() || !writeOut(true)) {
        return CommitOutcome::NotWritten;
    }
    // The folder is read again: another writer may have added an entry to it meanwhile.
    const Expected<FolderSlots, Refusal> folder =
        readFolder(state.fatPlace(), state.fat, folderCluster_);
    if (!folder) {
        fail(FileFault::Target, EIO, folder.failure().reason);
        return CommitOutcome::NotWritten;
    }
    const std::optional<std::size_t> existing = findSlot(*folder, hostName_);
    if (!checkTarget(*folder, existing)) {
        return CommitOutcome::NotWritten;
    }
    const CommitOutcome outcome = placeEntry(*folder, existing, durable);
    committed_ = outcome != CommitOutcome::NotWritten;
    // Written into a file that another one has taken the place of since, it reached nobody.
    if (committed_ && !stillAtPath()) {
        return CommitOutcome::NotWritten;
    }
    return outcome;
}

// Three steps, each on disk before the next: the data and the new chain in every FAT copy; the
// folder slot switched to the new chain; the old chain freed. What the commit says follows from
// the step that failed: before the switch, nothing was written; in the switch's own flush, the
// new file may or may not be on disk; after it, the new file is, and only the old one's
// clusters may still be marked as used.
CommitOutcome FatFileWriter::placeEntry(const FolderSlots& folder,
                                        std::optional<std::size_t> existing, bool durable) {
    const std::optional<std::vector<std::uint32_t>> oldChain = oldChainOf(folder, existing);
    if (!oldChain) {
        return CommitOutcome::NotWritten;
    }
    const std::optional<EntryPlace> place = entryPlace(folder, existing);
    if (!place || !writeChains(folder, *place)) {
        return CommitOutcome::NotWritten;
    }
    const std::optional<std::uint64_t> slotOffset = writeEntry(folder, existing, *place);
    if (!slotOffset) {
        return CommitOutcome::NotWritten;
    }
    identity_ = identityOf(*state_, *slotOffset, firstCluster_);
    if ((durable || !oldChain->empty()) && !state_->store->flush()) {
        failChanging("flush the folder");
        return oldChain->empty() ? CommitOutcome::MaybeNotOnDisk
                                 : CommitOutcome::MaybeNotOnDiskOldSpaceKept;
    }
    return freeOldChain(*oldChain, durable);
}

std::optional<std::vector<std::uint32_t>> FatFileWriter::oldChainOf(
    const FolderSlots& folder, std::optional<std::size_t> existing) {
    if (!existing) {
        return std::vector<std::uint32_t>{};
    }
    const std::uint32_t oldFirst = parseEntry(folder.slot(*existing)).firstCluster;
    if (oldFirst == 0) {
        return std::vector<std::uint32_t>{};
    }
    Expected<std::vector<std::uint32_t>, Refusal> chain = state_->fat.chain(oldFirst);
    if (!chain) {
        fail(FileFault::Target, EIO, image_reasons::damaged(chain.failure().reason));
        return std::nullopt;
    }
    return std::move(*chain);
}

// Where the entry goes: its own slot, the first unused one, or the first slot of one more
// cluster for the folder, zeroed on the disk before anything points at it.
std::optional<FatFileWriter::EntryPlace> FatFileWriter::entryPlace(
    const FolderSlots& folder, std::optional<std::size_t> existing) {
    if (existing) {
        return EntryPlace{*existing, false, std::nullopt};
    }
    if (const std::optional<FreeSlot> free = freeSlot(folder)) {
        return EntryPlace{free->index, free->isEnd, std::nullopt};
    }
    if (folder.firstCluster == 0) {
        fail(FileFault::Target, EMLINK, std::string(image_reasons::kRootFull));
        return std::nullopt;
    }
    if (folder.capacity >= kMostFolderSlots) {
        fail(FileFault::Target, EMLINK, std::string(image_reasons::kFolderFull));
        return std::nullopt;
    }
    FatVolumeState& state = *state_;
    const std::optional<std::vector<std::uint32_t>> taken = takeFreeClusters(1);
    if (!taken) {
        return std::nullopt;
    }
    const std::uint32_t newFolderCluster = taken->front();
    clusters_.push_back(newFolderCluster);
    const std::vector<std::uint8_t> zeros(state.geometry.clusterBytes(), 0);
    if (!state.write(state.geometry.clusterOffset(newFolderCluster), zeros)) {
        failOnDisk("write folder cluster");
        return std::nullopt;
    }
    return EntryPlace{folder.capacity, false, newFolderCluster};
}

// The new chain, and the folder's extra cluster, into every FAT copy.
bool FatFileWriter::writeChains(const FolderSlots& folder, const EntryPlace& place) {
    FatVolumeState& state = *state_;
    FatTable& fat = state.fat;
    const std::size_t dataClusters = clusters_.size() - (place.newFolderCluster ? 1 : 0);
    for (std::size_t index = 0; index < dataClusters; ++index) {
        fat.setEntry(clusters_[index],
                     index + 1 < dataClusters ? clusters_[index + 1] : fat.endOfChain());
    }
    if (place.newFolderCluster) {
        fat.setEntry(*place.newFolderCluster, fat.endOfChain());
        fat.setEntry(folder.clusters.back(), *place.newFolderCluster);
    }
    const bool fatChanged = !clusters_.empty();
    firstCluster_ = dataClusters > 0 ? clusters_.front() : 0;
    releaseClusters();
    if (!fatChanged) {
        return true;
    }
    if (!fatWritten(writeFatChanges(state.fatPlace(), fat), "write FAT",
                    image_reasons::kImageChanged)) {
        return false;
    }
    if (!state.store->flush()) {
        return failChanging("write FAT");
    }
    return true;
}

// The entry, in one sector write; the slot's offset on the image, or nullopt on failure.
std::optional<std::uint64_t> FatFileWriter::writeEntry(const FolderSlots& folder,
                                                       std::optional<std::size_t> existing,
                                                       const EntryPlace& place) {
    FatVolumeState& state = *state_;
    const std::uint64_t slotOffset = place.newFolderCluster
                                         ? state.geometry.clusterOffset(*place.newFolderCluster)
                                         : folder.slotOffset(state.geometry, place.slot);
    const std::uint64_t sectorOffset = slotOffset / kSector * kSector;
    std::array<std::uint8_t, kSector> sector{};
    if (!state.read(sectorOffset, sector)) {
        failChanging("read folder");
        return std::nullopt;
    }
    fillEntry(std::span<std::uint8_t>(sector).subspan(slotOffset - sectorOffset, kSlotSize),
              existing.has_value());
    if (place.slotWasEnd && !moveEndMark(folder, place.slot, sector, sectorOffset)) {
        return std::nullopt;
    }
    if (!state.write(sectorOffset, sector)) {
        failChanging("write folder");
        return std::nullopt;
    }
    return slotOffset;
}

// An existing entry keeps its name and creation stamp; a new one gets both, stamped now.
void FatFileWriter::fillEntry(std::span<std::uint8_t> entry, bool existing) const {
    std::tm local{};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
    const DosStamp stamp = dosStampOf(local);
    const auto size = static_cast<std::uint32_t>(accepted_);
    if (existing) {
        updateFileSlot(entry, stamp, firstCluster_, size);
    } else {
        const std::array<std::uint8_t, kSlotSize> fresh =
            newFileSlot(packedName_, stamp, firstCluster_, size);
        std::copy(fresh.begin(), fresh.end(), entry.begin());
    }
}

// Taking the end mark's slot moves the end mark on by one: whatever lies past it must not
// become entries. The next slot is in `sector` or in the sector after it.
bool FatFileWriter::moveEndMark(const FolderSlots& folder, std::size_t slot,
                                std::span<std::uint8_t, kSector> sector,
                                std::uint64_t sectorOffset) {
    if (slot + 1 >= folder.capacity) {
        return true;
    }
    FatVolumeState& state = *state_;
    const std::uint64_t nextOffset = folder.slotOffset(state.geometry, slot + 1);
    if (nextOffset / kSector * kSector == sectorOffset) {
        sector[nextOffset - sectorOffset] = 0;
        return true;
    }
    std::array<std::uint8_t, kSector> nextSector{};
    const std::uint64_t nextSectorOffset = nextOffset / kSector * kSector;
    if (!state.read(nextSectorOffset, nextSector)) {
        failChanging("read folder");
        return false;
    }
    if (nextSector[nextOffset - nextSectorOffset] != 0) {
        nextSector[nextOffset - nextSectorOffset] = 0;
        if (!state.write(nextSectorOffset, nextSector)) {
            failChanging("write folder");
            return false;
        }
    }
    return true;
}

// Only once the entry points at the new chain is the old chain free.
CommitOutcome FatFileWriter::freeOldChain(const std::vector<std::uint32_t>& oldChain,
                                          bool durable) {
    if (oldChain.empty()) {
        return CommitOutcome::Written;
    }
    FatVolumeState& state = *state_;
    for (const std::uint32_t cluster : oldChain) {
        state.fat.setEntry(cluster, 0);
    }
    if (!fatWritten(writeFatChanges(state.fatPlace(), state.fat), "free the old clusters",
                    image_reasons::kOldChainChanged)) {
        return CommitOutcome::WrittenOldSpaceKept;
    }
    if (durable && !state.store->flush()) {
        failChanging("flush the freed clusters");
        return CommitOutcome::WrittenOldSpaceKept;
    }
    return CommitOutcome::Written;
}

}  // namespace

Expected<std::shared_ptr<FatVolume>, Refusal> FatVolume::open(std::shared_ptr<ImageStore> store,
                                                              std::uint64_t offset,
                                                              std::uint64_t length,
                                                              std::string location) {
    std::array<std::uint8_t, kSector> bootSector{};
    if (!store->read(offset, bootSector)) {
        return Refusal{image_reasons::cannotRead(errno)};
    }
    const Expected<FatGeometry, Refusal> geometry = parseBootSector(bootSector, length / kSector);
    if (!geometry) {
        return Refusal{geometry.failure().reason};
    }
    std::vector<std::uint8_t> fatBytes(std::size_t{geometry->sectorsPerFat} * kSector);
    if (!store->read(offset + geometry->fatOffset(0), fatBytes)) {
        return Refusal{image_reasons::cannotRead(errno)};
    }
    auto state = std::make_shared<FatVolumeState>(std::move(store), offset, *geometry,
                                                  FatTable(*geometry, std::move(fatBytes)),
                                                  std::move(location));
    const Expected<FolderSlots, Refusal> root = readFolder(state->fatPlace(), state->fat, 0);
    if (!root) {
        return Refusal{root.failure().reason};
    }
    state->rootTime = dosEpoch();
    for (std::size_t index = 0; index < root->count(); ++index) {
        const SlotKind kind = slotKind(root->slot(index));
        if (kind == SlotKind::End) {
            break;
        }
        if (kind == SlotKind::VolumeLabel) {
            const std::string text = labelText(root->slot(index));
            if (!text.empty()) {
                state->label = text;
                const DirectoryEntry entry = parseEntry(root->slot(index));
                state->rootTime = dosStampAsUtc(DosStamp{entry.date, entry.time});
            }
            break;
        }
    }
    return std::shared_ptr<FatVolume>(new FatVolume(std::move(state)));
}

FatVolume::~FatVolume() = default;

const FatGeometry& FatVolume::geometry() const {
    return state_->geometry;
}

std::string FatVolume::damage() {
    if (!state_->damage) {
        state_->damage = findDamage(*state_);
    }
    return *state_->damage;
}

// Every command starts here: an image that another file has taken the place of is no drive.
std::optional<FolderHandle> FatVolume::root() {
    const Expected<Done, Refusal> same = state_->store->stillAtPath();
    if (!same) {
        state_->rootFailure = same.failure().reason;
        return std::nullopt;
    }
    return std::make_shared<const FatFolderHandle>(0, state_->rootTime);
}

std::string FatVolume::rootFailure() const {
    return state_->location + ": " + state_->rootFailure;
}

std::string FatVolume::location() const {
    return state_->location;
}

std::optional<std::string> FatVolume::label() const {
    return state_->label;
}

std::optional<VolumeEntry> FatVolume::find(const FolderHandle& folder, std::string_view typed) {
    const Expected<FolderSlots, Refusal> slots =
        readFolder(state_->fatPlace(), state_->fat, fatFolder(folder).firstCluster);
    if (!slots) {
        return std::nullopt;
    }
    const std::optional<std::size_t> slot = findSlot(*slots, typed);
    if (!slot) {
        return std::nullopt;
    }
    const DirectoryEntry entry = parseEntry(slots->slot(*slot));
    return VolumeEntry{entry.name, entry.name, factsOf(entry)};
}

std::optional<VolumeEntry> FatVolume::findHostName(const FolderHandle& folder,
                                                   std::string_view hostName) {
    return find(folder, hostName);
}

std::optional<FolderHandle> FatVolume::openFolder(const FolderHandle& folder,
                                                  std::string_view hostName) {
    const Expected<FolderSlots, Refusal> slots =
        readFolder(state_->fatPlace(), state_->fat, fatFolder(folder).firstCluster);
    if (!slots) {
        return std::nullopt;
    }
    const std::optional<std::size_t> slot = findSlot(*slots, hostName);
    if (!slot) {
        return std::nullopt;
    }
    const DirectoryEntry entry = parseEntry(slots->slot(*slot));
    if (!entry.isFolder() || !state_->fat.chain(entry.firstCluster)) {
        return std::nullopt;
    }
    return std::make_shared<const FatFolderHandle>(entry.firstCluster,
                                                   dosStampAsUtc(DosStamp{entry.date, entry.time}));
}

Expected<Done, SystemError> FatVolume::list(const FolderHandle& folder,
                                            const std::function<void(const VolumeEntry&)>& each) {
    const Expected<FolderSlots, Refusal> slots =
        readFolder(state_->fatPlace(), state_->fat, fatFolder(folder).firstCluster);
    if (!slots) {
        return SystemError{EIO};
    }
    std::vector<VolumeEntry> entries;
    for (std::size_t index = 0; index < slots->count(); ++index) {
        const SlotKind kind = slotKind(slots->slot(index));
        if (kind == SlotKind::End) {
            break;
        }
        if (kind != SlotKind::Entry) {
            continue;
        }
        DirectoryEntry entry = parseEntry(slots->slot(index));
        if (entry.isHidden() || !isTypableName(entry.name)) {
            continue;
        }
        const EntryFacts facts = factsOf(entry);
        entries.push_back(VolumeEntry{entry.name, std::move(entry.name), facts});
    }
    std::sort(entries.begin(), entries.end(),
              [](const VolumeEntry& left, const VolumeEntry& right) {
                  if (left.facts.kind != right.facts.kind) {
                      return left.facts.kind == EntryKind::Folder;
                  }
                  return left.dosName < right.dosName;
              });
    for (const VolumeEntry& entry : entries) {
        each(entry);
    }
    return Done{};
}

std::optional<std::time_t> FatVolume::folderTime(const FolderHandle& folder) {
    const FatFolderHandle& handle = fatFolder(folder);
    if (handle.firstCluster == 0) {
        return state_->rootTime;
    }
    // dir shows "." and ".." with the time of the folder's own "." entry.
    std::array<std::uint8_t, kSector> sector{};
    if (state_->read(state_->geometry.clusterOffset(handle.firstCluster), sector) &&
        slotKind(std::span<const std::uint8_t>(sector).first(kSlotSize)) == SlotKind::Dot) {
        const DirectoryEntry dot =
            parseEntry(std::span<const std::uint8_t>(sector).first(kSlotSize));
        return dosStampAsUtc(DosStamp{dot.date, dot.time});
    }
    return handle.time;
}

std::uint64_t FatVolume::freeBytes(const FolderHandle&) {
    return std::uint64_t{state_->freeClusters} * state_->geometry.clusterBytes();
}

Expected<std::unique_ptr<FileReader>, SystemError> FatVolume::openForReading(
    const FolderHandle& folder, std::string_view hostName) {
    const auto failed = [](int code) { return SystemError{code}; };
    const Expected<FolderSlots, Refusal> slots =
        readFolder(state_->fatPlace(), state_->fat, fatFolder(folder).firstCluster);
    if (!slots) {
        return failed(EIO);
    }
    const std::optional<std::size_t> slot = findSlot(*slots, hostName);
    if (!slot) {
        return failed(ENOENT);
    }
    const DirectoryEntry entry = parseEntry(slots->slot(*slot));
    if (entry.isFolder()) {
        return failed(EISDIR);
    }
    std::vector<std::uint32_t> clusters;
    if (entry.size > 0) {
        Expected<std::vector<std::uint32_t>, Refusal> chain = state_->fat.chain(entry.firstCluster);
        const std::uint64_t needed = ceilingDivide(entry.size, state_->geometry.clusterBytes());
        if (!chain || chain->size() < needed) {
            return failed(EIO);
        }
        clusters = std::move(*chain);
        clusters.resize(static_cast<std::size_t>(needed));
    }
    const FileIdentity identity =
        identityOf(*state_, slots->slotOffset(state_->geometry, *slot), entry.firstCluster);
    return std::unique_ptr<FileReader>(
        std::make_unique<FatFileReader>(state_, std::move(clusters), entry.size, identity));
}

std::unique_ptr<FileWriter> FatVolume::replaceFile(const FolderHandle& folder,
                                                   std::string_view hostName,
                                                   std::string shownPath) {
    return std::make_unique<FatFileWriter>(state_, fatFolder(folder).firstCluster,
                                           std::string(hostName), std::move(shownPath));
}

}  // namespace tavro
