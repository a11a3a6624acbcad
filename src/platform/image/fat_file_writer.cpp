// SPDX-License-Identifier: MIT
#include "platform/image/fat_file_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/dos_names.hpp"
#include "platform/image/directory_entry.hpp"
#include "platform/image/fat_damage.hpp"
#include "platform/image/image_reasons.hpp"

namespace tavro {

namespace {

// Data waits in memory until this much has come, so that large files go out in few writes and
// small ones (WIN2.COM, a listing) in one.
constexpr std::size_t kWriteChunk = 64 * 1024;
// A file's size field has 32 bits.
constexpr std::uint64_t kLargestFile = 0xFFFFFFFF;

// The first cluster of a file written, kept from being handed to another file while this is
// held, so that the file's identity (its folder slot and first cluster) stays its own.
struct FirstClusterHold {
    FirstClusterHold(std::shared_ptr<FatVolumeState> pinnedState, std::uint32_t pinnedCluster)
        : state(std::move(pinnedState)), cluster(pinnedCluster) {
        state->reservations.pin(cluster);
    }
    ~FirstClusterHold() { state->reservations.unpin(cluster); }
    FirstClusterHold(const FirstClusterHold&) = delete;
    FirstClusterHold& operator=(const FirstClusterHold&) = delete;

    std::shared_ptr<FatVolumeState> state;
    std::uint32_t cluster;
};

}  // namespace

std::shared_ptr<const void> FatFileWriter::keepWritten() {
    if (!identity_ || firstCluster_ == 0) {
        return nullptr;
    }
    return std::make_shared<const FirstClusterHold>(state_, firstCluster_);
}

WriteStatus FatFileWriter::usable() const {
    if (failure_) {
        return *failure_;
    }
    if (!opened_ || committed_) {
        return WriteFailure{FileFault::Target, EBADF, shownPath_ + ": not open"};
    }
    return Success{};
}

WriteStatus FatFileWriter::writable() {
    FatVolumeState& state = *state_;
    if (!state.store->writable()) {
        return fail(FileFault::Target, EROFS, std::string(image_reasons::kReadOnly));
    }
    if (state.writeFailed) {
        return failWith(image_reasons::earlierWriteFailed(*state.writeFailed));
    }
    if (WriteStatus same = stillAtPath(); !same) {
        return same;
    }
    if (WriteStatus planned = planOnDisk(); !planned) {
        return planned;
    }
    return sound();
}

// Another program may have written to the image since its FAT was read (mtools and emulators
// that take no lock). Each write is planned on the FAT that is on the disk now; the folder a
// writer changes is read from the disk, and the clusters it fills and the FAT sectors it writes
// are looked at on the disk first. (On a served disk, which QEMU's programs cannot write
// meanwhile, the plan comes from the chunks kept until one of those looks finds a change.)
// Clusters that a writer of ours has filled but not yet committed are free on the disk too:
// once another program has taken one, what it wrote there is no longer known, and nothing more
// is written.
WriteStatus FatFileWriter::planOnDisk() {
    FatVolumeState& state = *state_;
    Expected<std::vector<std::uint8_t>, SystemError> now = readFat(state.fatPlace());
    if (!now) {
        return failOnDisk("read FAT", now.failure());
    }
    if (*now == state.fat.bytes()) {
        return Success{};
    }
    // Another program has written: nothing kept of the disk is known to hold any more.
    state.store->readAfresh(0, state.store->size());
    FatTable onDisk(state.geometry, std::move(*now));
    for (std::uint32_t cluster = 2; cluster <= state.geometry.lastCluster(); ++cluster) {
        if (state.reservations.isReserved(cluster) && !onDisk.isFree(cluster)) {
            return failWith(image_reasons::kImageChanged);
        }
    }
    state.fat = std::move(onDisk);
    state.freeClusters = state.fat.freeCount();
    state.damage.reset();
    return Success{};
}

// The volume is walked again whenever the FAT changed on the disk: what another program wrote
// may be damage.
WriteStatus FatFileWriter::sound() {
    FatVolumeState& state = *state_;
    if (!state.damage) {
        state.damage = findDamage(state);
    }
    if (!*state.damage) {
        return failWith(image_reasons::damaged(state.damage->failure().reason));
    }
    return Success{};
}

WriteStatus FatFileWriter::stillAtPath() {
    const Expected<Success, Refusal> same = state_->store->stillAtPath();
    if (!same) {
        return failWith(same.failure().reason);
    }
    return Success{};
}

// Clusters for `count` more clusters of data, free in the FAT on the disk just before they are
// written: when another program took one of them meanwhile, the write is planned again on what
// the disk holds.
FatFileWriter::Step<std::vector<std::uint32_t>> FatFileWriter::takeFreeClusters(std::size_t count) {
    FatVolumeState& state = *state_;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<std::vector<std::uint32_t>> taken = state.reservations.take(state.fat, count);
        if (!taken) {
            return fail(FileFault::Target, ENOSPC, std::string(image_reasons::kVolumeFull));
        }
        const Expected<bool, SystemError> free = freeOnDisk(state.fatPlace(), state.fat, *taken);
        if (free && *free) {
            return std::move(*taken);
        }
        state.reservations.release(*taken);
        if (!free) {
            return failOnDisk("read FAT", free.failure());
        }
        if (WriteStatus planned = planOnDisk(); !planned) {
            return planned.failure();
        }
        if (WriteStatus sure = sound(); !sure) {
            return sure.failure();
        }
    }
    // Another program keeps taking clusters: better no file than a race with it.
    return failWith(image_reasons::kImageChanged);
}

WriteStatus FatFileWriter::fatWritten(const Expected<Success, FatWriteFailure>& outcome,
                                      std::string_view step, std::string_view changedReason) {
    FatVolumeState& state = *state_;
    state.freeClusters = state.fat.freeCount();
    if (outcome) {
        return Success{};
    }
    const FatWriteFailure& failure = outcome.failure();
    switch (failure.kind) {
        case FatWriteFailure::Kind::ChangedOnDisk:
            return failWith(changedReason);
        case FatWriteFailure::Kind::ReadFailed:
            return failOnDisk(std::string(step) + ": read FAT", failure.error);
        case FatWriteFailure::Kind::WriteFailed:
            break;
    }
    return failChanging(step, failure.error);
}

WriteStatus FatFileWriter::checkTarget(const FolderSlots& folder, std::optional<std::size_t> slot) {
    if (!slot) {
        return Success{};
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
    return Success{};
}

WriteStatus FatFileWriter::open() {
    const std::optional<std::array<std::uint8_t, 11>> packed = packShortName(hostName_);
    if (!packed) {
        return fail(FileFault::Target, EINVAL, "not an 8.3 name");
    }
    packedName_ = *packed;
    if (WriteStatus ready = writable(); !ready) {
        return ready;
    }
    const Expected<FolderSlots, Refusal> folder =
        readFolder(state_->fatPlace(), state_->fat, folderCluster_);
    if (!folder) {
        return fail(FileFault::Target, EIO, folder.failure().reason);
    }
    const std::optional<std::size_t> existing = findSlot(*folder, hostName_);
    if (WriteStatus checked = checkTarget(*folder, existing); !checked) {
        return checked;
    }
    // Said before any byte is written; the commit looks again.
    if (!existing && folder->firstCluster == 0 && !freeSlot(*folder)) {
        return fail(FileFault::Target, EMLINK, std::string(image_reasons::kRootFull));
    }
    opened_ = true;
    return Success{};
}

WriteStatus FatFileWriter::write(std::string_view bytes) {
    if (WriteStatus usableNow = usable(); !usableNow) {
        return usableNow;
    }
    if (limit_ && accepted_ + bytes.size() > *limit_) {
        return fail(FileFault::TooLarge, EFBIG, "would pass " + std::to_string(*limit_) + " bytes");
    }
    if (accepted_ + bytes.size() > kLargestFile) {
        return fail(FileFault::Target, EFBIG, "a FAT file holds at most 4 GiB less one byte");
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    accepted_ += bytes.size();
    if (pending_.size() < kWriteChunk) {
        return Success{};
    }
    return writeOut(false);
}

WriteStatus FatFileWriter::appendFrom(FileReader& source) {
    if (WriteStatus usableNow = usable(); !usableNow) {
        return usableNow;
    }
    std::vector<char> chunk(kWriteChunk);
    for (;;) {
        const Expected<std::size_t, SystemError> got = source.read(chunk.data(), chunk.size());
        if (!got) {
            const int errorCode = got.failure().code;
            return fail(FileFault::Source, errorCode,
                        std::string("read source: ") + std::strerror(errorCode));
        }
        if (*got == 0) {
            return Success{};
        }
        if (WriteStatus written = write(std::string_view(chunk.data(), *got)); !written) {
            return written;
        }
    }
}

// Puts the whole clusters of what is pending (everything, the last cluster padded to its
// sector, when `everything`) into free clusters, each run of neighbouring clusters in one write.
WriteStatus FatFileWriter::writeOut(bool everything) {
    FatVolumeState& state = *state_;
    const std::size_t clusterBytes = state.geometry.clusterBytes();
    const std::size_t count =
        everything ? ceilingDivide(pending_.size(), clusterBytes) : pending_.size() / clusterBytes;
    if (count == 0) {
        return Success{};
    }
    const Step<std::vector<std::uint32_t>> taken = takeFreeClusters(count);
    if (!taken) {
        return taken.failure();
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
        const Expected<Success, SystemError> written =
            state.write(state.geometry.clusterOffset((*taken)[index]),
                        std::span<const std::uint8_t>(pending_).subspan(from, length));
        if (!written) {
            return failOnDisk("write data", written.failure());
        }
        index = runEnd;
    }
    pending_.erase(
        pending_.begin(),
        pending_.begin() + static_cast<long>(std::min(pending_.size(), count * clusterBytes)));
    if (everything) {
        pending_.clear();
    }
    return Success{};
}

void FatFileWriter::releaseClusters() {
    state_->reservations.release(clusters_);
    clusters_.clear();
}

CommitStatus FatFileWriter::commit(bool durable) {
    const auto notWritten = [](const WriteFailure& failure) {
        return CommitFailure{CommitOutcome::NotWritten, failure};
    };
    if (WriteStatus usableNow = usable(); !usableNow) {
        return notWritten(usableNow.failure());
    }
    FatVolumeState& state = *state_;
    if (state.writeFailed) {
        return notWritten(failWith(image_reasons::earlierWriteFailed(*state.writeFailed)));
    }
    // The old chain and the folder are found on the FAT as it is now; the clusters this writer
    // filled must still be free there.
    WriteStatus ready = stillAtPath();
    if (ready) {
        ready = planOnDisk();
    }
    if (ready) {
        ready = sound();
    }
    if (ready) {
        ready = writeOut(true);
    }
    if (!ready) {
        return notWritten(ready.failure());
    }
    // The folder is read again, from the disk: another writer may have added an entry to it
    // meanwhile. Its entry's sector is written from what this read.
    const Expected<FolderSlots, Refusal> folder =
        readFolder(state.fatPlace(), state.fat, folderCluster_, true);
    if (!folder) {
        return notWritten(fail(FileFault::Target, EIO, folder.failure().reason));
    }
    const std::optional<std::size_t> existing = findSlot(*folder, hostName_);
    if (WriteStatus checked = checkTarget(*folder, existing); !checked) {
        return notWritten(checked.failure());
    }
    const CommitStatus placed = placeEntry(*folder, existing, durable);
    committed_ = outcomeOf(placed) != CommitOutcome::NotWritten;
    // Written into a file that another one has taken the place of since, it reached nobody.
    if (committed_) {
        if (WriteStatus same = stillAtPath(); !same) {
            return notWritten(same.failure());
        }
    }
    return placed;
}

// Three steps, each on disk before the next: the data and the new chain in every FAT copy; the
// folder slot switched to the new chain; the old chain freed. What the commit says follows from
// the step that failed: before the switch, nothing was written; in the switch's own flush, the
// new file may or may not be on disk; after it, the new file is, and only the old one's
// clusters may still be marked as used.
CommitStatus FatFileWriter::placeEntry(const FolderSlots& folder,
                                       std::optional<std::size_t> existing, bool durable) {
    const auto notWritten = [](const WriteFailure& failure) {
        return CommitFailure{CommitOutcome::NotWritten, failure};
    };
    const Step<std::vector<std::uint32_t>> oldChain = oldChainOf(folder, existing);
    if (!oldChain) {
        return notWritten(oldChain.failure());
    }
    const Step<EntryPlace> place = entryPlace(folder, existing);
    if (!place) {
        return notWritten(place.failure());
    }
    if (WriteStatus chained = writeChains(folder, *place); !chained) {
        return notWritten(chained.failure());
    }
    const Step<std::uint64_t> slotOffset = writeEntry(folder, existing, *place);
    if (!slotOffset) {
        return notWritten(slotOffset.failure());
    }
    identity_ = identityOf(*state_, *slotOffset, firstCluster_);
    if (durable || !oldChain->empty()) {
        if (const Expected<Success, SystemError> flushed = state_->store->flush(); !flushed) {
            return CommitFailure{oldChain->empty() ? CommitOutcome::MaybeNotOnDisk
                                                   : CommitOutcome::MaybeNotOnDiskOldSpaceKept,
                                 failChanging("flush the folder", flushed.failure())};
        }
    }
    return freeOldChain(*oldChain, durable);
}

FatFileWriter::Step<std::vector<std::uint32_t>> FatFileWriter::oldChainOf(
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
        return fail(FileFault::Target, EIO, image_reasons::damaged(chain.failure().reason));
    }
    return std::move(*chain);
}

// Where the entry goes: its own slot, the first unused one, or the first slot of one more
// cluster for the folder, zeroed on the disk before anything points at it.
FatFileWriter::Step<FatFileWriter::EntryPlace> FatFileWriter::entryPlace(
    const FolderSlots& folder, std::optional<std::size_t> existing) {
    if (existing) {
        return EntryPlace{*existing, false, std::nullopt};
    }
    if (const std::optional<FreeSlot> free = freeSlot(folder)) {
        return EntryPlace{free->index, free->isEnd, std::nullopt};
    }
    if (folder.firstCluster == 0) {
        return fail(FileFault::Target, EMLINK, std::string(image_reasons::kRootFull));
    }
    if (folder.capacity >= kMostFolderSlots) {
        return fail(FileFault::Target, EMLINK, std::string(image_reasons::kFolderFull));
    }
    FatVolumeState& state = *state_;
    const Step<std::vector<std::uint32_t>> taken = takeFreeClusters(1);
    if (!taken) {
        return taken.failure();
    }
    const std::uint32_t newFolderCluster = taken->front();
    clusters_.push_back(newFolderCluster);
    const std::vector<std::uint8_t> zeros(state.geometry.clusterBytes(), 0);
    if (const Expected<Success, SystemError> written =
            state.write(state.geometry.clusterOffset(newFolderCluster), zeros);
        !written) {
        return failOnDisk("write folder cluster", written.failure());
    }
    return EntryPlace{folder.capacity, false, newFolderCluster};
}

// The new chain, and the folder's extra cluster, into every FAT copy.
WriteStatus FatFileWriter::writeChains(const FolderSlots& folder, const EntryPlace& place) {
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
        return Success{};
    }
    if (WriteStatus written = fatWritten(writeFatChanges(state.fatPlace(), fat), "write FAT",
                                         image_reasons::kImageChanged);
        !written) {
        return written;
    }
    if (const Expected<Success, SystemError> flushed = state.store->flush(); !flushed) {
        return failChanging("write FAT", flushed.failure());
    }
    return Success{};
}

// The entry, in one sector write.
FatFileWriter::Step<std::uint64_t> FatFileWriter::writeEntry(const FolderSlots& folder,
                                                             std::optional<std::size_t> existing,
                                                             const EntryPlace& place) {
    FatVolumeState& state = *state_;
    const std::uint64_t slotOffset = place.newFolderCluster
                                         ? state.geometry.clusterOffset(*place.newFolderCluster)
                                         : folder.slotOffset(state.geometry, place.slot);
    const std::uint64_t sectorOffset = slotOffset / kSector * kSector;
    std::array<std::uint8_t, kSector> sector{};
    if (const Expected<Success, SystemError> read = state.read(sectorOffset, sector); !read) {
        return failChanging("read folder", read.failure());
    }
    fillEntry(std::span<std::uint8_t>(sector).subspan(slotOffset - sectorOffset, kSlotSize),
              existing.has_value());
    if (place.slotWasEnd) {
        if (WriteStatus moved = moveEndMark(folder, place.slot, sector, sectorOffset); !moved) {
            return moved.failure();
        }
    }
    if (const Expected<Success, SystemError> written = state.write(sectorOffset, sector);
        !written) {
        return failChanging("write folder", written.failure());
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
WriteStatus FatFileWriter::moveEndMark(const FolderSlots& folder, std::size_t slot,
                                       std::span<std::uint8_t, kSector> sector,
                                       std::uint64_t sectorOffset) {
    if (slot + 1 >= folder.capacity) {
        return Success{};
    }
    FatVolumeState& state = *state_;
    const std::uint64_t nextOffset = folder.slotOffset(state.geometry, slot + 1);
    if (nextOffset / kSector * kSector == sectorOffset) {
        sector[nextOffset - sectorOffset] = 0;
        return Success{};
    }
    std::array<std::uint8_t, kSector> nextSector{};
    const std::uint64_t nextSectorOffset = nextOffset / kSector * kSector;
    if (const Expected<Success, SystemError> read = state.read(nextSectorOffset, nextSector);
        !read) {
        return failChanging("read folder", read.failure());
    }
    if (nextSector[nextOffset - nextSectorOffset] != 0) {
        nextSector[nextOffset - nextSectorOffset] = 0;
        if (const Expected<Success, SystemError> written =
                state.write(nextSectorOffset, nextSector);
            !written) {
            return failChanging("write folder", written.failure());
        }
    }
    return Success{};
}

// Only once the entry points at the new chain is the old chain free.
CommitStatus FatFileWriter::freeOldChain(const std::vector<std::uint32_t>& oldChain, bool durable) {
    if (oldChain.empty()) {
        return Success{};
    }
    FatVolumeState& state = *state_;
    for (const std::uint32_t cluster : oldChain) {
        state.fat.setEntry(cluster, 0);
    }
    if (WriteStatus freed = fatWritten(writeFatChanges(state.fatPlace(), state.fat),
                                       "free the old clusters", image_reasons::kOldChainChanged);
        !freed) {
        return CommitFailure{CommitOutcome::WrittenOldSpaceKept, freed.failure()};
    }
    if (durable) {
        if (const Expected<Success, SystemError> flushed = state.store->flush(); !flushed) {
            return CommitFailure{CommitOutcome::WrittenOldSpaceKept,
                                 failChanging("flush the freed clusters", flushed.failure())};
        }
    }
    return Success{};
}

}  // namespace tavro
