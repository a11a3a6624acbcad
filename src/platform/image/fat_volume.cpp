// SPDX-License-Identifier: MIT
#include "platform/image/fat_volume.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <vector>

#include "core/dos_names.hpp"
#include "platform/image/directory_entry.hpp"
#include "platform/image/fat_damage.hpp"
#include "platform/image/fat_file_writer.hpp"
#include "platform/image/fat_folder.hpp"
#include "platform/image/fat_table.hpp"
#include "platform/image/fat_volume_state.hpp"
#include "platform/image/image_reasons.hpp"

namespace tavro {

namespace {

// Presents a FAT volume within an image as folders and files. `open` reads the boot sector, the
// first FAT copy and the root folder into a shared state, and `root` then gives the first folder
// handle, from which the others are reached. A handle carries just a first cluster and a time, so
// each lookup reads the folder's slots through the store again and walks its chain in the FAT held
// in memory. Readers and writers share ownership of the state and can outlive the volume object.
std::time_t dosEpoch() {
    // A DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day in the
    // low five bits, so this is 1 January 1980 at midnight.
    return dosStampAsUtc(DosStamp{(0 << 9) | (1 << 5) | 1, 0});
}

struct FatFolderHandle : VolumeFolder {
    FatFolderHandle(std::uint32_t cluster, std::time_t stamp)
        : firstCluster(cluster), time(stamp) {}
    std::uint32_t firstCluster;  // 0: the root folder
    std::time_t time;
};

// The cast is unchecked: the handle must be non-null and come from `root` or `openFolder` of this
// class.
const FatFolderHandle& fatFolder(const FolderHandle& handle) {
    return static_cast<const FatFolderHandle&>(*handle);
}

EntryFacts factsOf(const DirectoryEntry& entry) {
    EntryFacts facts;
    facts.kind = entry.isFolder() ? EntryKind::Folder : EntryKind::File;
    // A folder is shown with size 0 whatever its size field holds.
    facts.size = entry.isFolder() ? 0 : entry.size;
    facts.modified = dosStampAsUtc(DosStamp{entry.date, entry.time});
    return facts;
}

// Reads a file front to back along the cluster list settled when it was opened. `openForReading`
// hands over exactly the clusters that `size` needs, which keeps `clusters_[first]` in range for
// any position before the end.
class FatFileReader : public FileReader {
  public:
    FatFileReader(std::shared_ptr<FatVolumeState> state, std::vector<std::uint32_t> clusters,
                  std::uint32_t size, FileIdentity identity)
        : state_(std::move(state)),
          clusters_(std::move(clusters)),
          size_(size),
          identity_(identity) {}

    // One call makes at most one read from the disk and may return fewer bytes than asked, so
    // callers must repeat it until it returns 0. A failed read leaves the position where it was.
    Expected<std::size_t, SystemError> read(char* buffer, std::size_t size) override {
        if (position_ >= size_ || size == 0) {
            return std::size_t{0};
        }
        const std::uint64_t wanted = std::min<std::uint64_t>(size, size_ - position_);
        const std::uint32_t clusterBytes = state_->geometry.clusterBytes();
        const std::size_t first = static_cast<std::size_t>(position_ / clusterBytes);
        const std::uint64_t within = position_ % clusterBytes;
        // As far as the clusters follow each other on the disk.
        std::uint64_t run = clusterBytes - within;
        // Take 2048-byte clusters 5, 6, 9, a file of 6000 bytes and a request for 5000 at position
        // 3000. `wanted` is 3000, `first` is 1, `within` is 952 and the run starts at 1096 bytes.
        // Cluster 9 does not follow 6, so 1096 bytes are returned, and the next call starts at
        // cluster 9.
        for (std::size_t index = first + 1; run < wanted && index < clusters_.size() &&
                                            clusters_[index] == clusters_[index - 1] + 1;
             ++index) {
            run += clusterBytes;
        }
        const std::size_t count = static_cast<std::size_t>(std::min(wanted, run));
        const Expected<Success, SystemError> read =
            state_->read(state_->geometry.clusterOffset(clusters_[first]) + within,
                         std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer), count));
        if (!read) {
            return read.failure();
        }
        position_ += count;
        return count;
    }

    FileIdentity identity() const override { return identity_; }

  private:
    std::shared_ptr<FatVolumeState> state_;
    std::vector<std::uint32_t> clusters_;
    std::uint32_t size_;
    FileIdentity identity_;
    std::uint64_t position_ = 0;
};

}  // namespace

// Each step needs the one before: the geometry tells where the FAT and the root folder lie and how
// large they are. A failure at any of them refuses the volume, and no state is left behind.
Expected<std::shared_ptr<FatVolume>, Refusal> FatVolume::open(std::shared_ptr<ImageStore> store,
                                                              std::uint64_t offset,
                                                              std::uint64_t length,
                                                              std::string location) {
    std::array<std::uint8_t, kSector> bootSector{};
    if (const Expected<Success, SystemError> read = store->read(offset, bootSector); !read) {
        return Refusal{image_reasons::cannotRead(read.failure().code)};
    }
    // A partial sector at the end of `length` does not count towards the volume.
    const Expected<FatGeometry, Refusal> geometry = parseBootSector(bootSector, length / kSector);
    if (!geometry) {
        return Refusal{geometry.failure().reason};
    }
    std::vector<std::uint8_t> fatBytes(std::size_t{geometry->sectorsPerFat} * kSector);
    if (const Expected<Success, SystemError> read =
            store->read(offset + geometry->fatOffset(0), fatBytes);
        !read) {
        return Refusal{image_reasons::cannotRead(read.failure().code)};
    }
    auto state = std::make_shared<FatVolumeState>(std::move(store), offset, *geometry,
                                                  FatTable(*geometry, std::move(fatBytes)),
                                                  std::move(location));
    // The root needs no chain, but reading it here also means that a volume whose root cannot be
    // read is refused at once.
    const Expected<FolderSlots, Refusal> root = readFolder(state->fatPlace(), state->fat, 0);
    if (!root) {
        return Refusal{root.failure().reason};
    }
    // The root folder has no entry of its own to take a time from, so this stands unless a label
    // with text supplies one.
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
            // The first label slot decides, even when its text is empty; the volume then has no
            // label and keeps the default time.
            break;
        }
    }
    return std::shared_ptr<FatVolume>(new FatVolume(std::move(state)));
}

FatVolume::~FatVolume() = default;

const FatGeometry& FatVolume::geometry() const {
    return state_->geometry;
}

Expected<Success, Refusal> FatVolume::checkSound() {
    // The search for damage runs only while no result is held. A refusal is kept just as a success
    // is, so later calls repeat it without looking at the volume again.
    if (!state_->damage) {
        state_->damage = findDamage(*state_);
    }
    return *state_->damage;
}

// Every command starts here: an image that another file has taken the place of is no drive.
Expected<FolderHandle, std::string> FatVolume::root() {
    const Expected<Success, Refusal> same = state_->store->stillAtPath();
    if (!same) {
        return state_->location + ": " + same.failure().reason;
    }
    // Cluster 0 is what `readFolder` and `folderTime` take for the root.
    return FolderHandle(std::make_shared<const FatFolderHandle>(0, state_->rootTime));
}

std::string FatVolume::location() const {
    return state_->location;
}

std::optional<std::string> FatVolume::label() const {
    return state_->label;
}

// A folder that cannot be read looks the same to the caller as a name that is not there. Hidden
// entries are found here, although `list` leaves them out. The DOS name and the host name of the
// result are the same text.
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

// Entries here have a single name that serves as both DOS and host name, so the same search
// answers for both.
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
    // The chain is walked now so that no handle is given out for a folder with a broken one. This
    // also turns away an entry whose first cluster is 0, which as a handle would mean the root
    // folder.
    if (!entry.isFolder() || !state_->fat.chain(entry.firstCluster)) {
        return std::nullopt;
    }
    return std::make_shared<const FatFolderHandle>(entry.firstCluster,
                                                   dosStampAsUtc(DosStamp{entry.date, entry.time}));
}

// Everything is collected and sorted before the first call of `each`, so a folder that cannot be
// read yields an error and no entries at all.
Expected<Success, SystemError> FatVolume::list(
    const FolderHandle& folder, const std::function<void(const VolumeEntry&)>& each) {
    const Expected<FolderSlots, Refusal> slots =
        readFolder(state_->fatPlace(), state_->fat, fatFolder(folder).firstCluster);
    if (!slots) {
        // A refusal carries a reason in words but no errno, so a broken chain and a failed read
        // both become EIO.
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
        // The braces evaluate from left to right, so the name is copied for the first field before
        // it is moved into the second.
        entries.push_back(VolumeEntry{entry.name, std::move(entry.name), facts});
    }
    std::sort(entries.begin(), entries.end(),
              [](const VolumeEntry& left, const VolumeEntry& right) {
                  // Folders come before files, and names are compared only within the same kind.
                  if (left.facts.kind != right.facts.kind) {
                      return left.facts.kind == EntryKind::Folder;
                  }
                  return left.dosName < right.dosName;
              });
    for (const VolumeEntry& entry : entries) {
        each(entry);
    }
    return Success{};
}

std::optional<std::time_t> FatVolume::folderTime(const FolderHandle& folder) {
    const FatFolderHandle& handle = fatFolder(folder);
    if (handle.firstCluster == 0) {
        return state_->rootTime;
    }
    // dir shows "." and ".." with the time of the folder's own "." entry.
    std::array<std::uint8_t, kSector> sector{};
    // The "." entry is the first slot of a subfolder's first cluster, so one sector is enough. If
    // the read fails or another kind of slot is there, the time from the parent's entry, kept in
    // the handle, is used instead.
    if (state_->read(state_->geometry.clusterOffset(handle.firstCluster), sector).ok() &&
        slotKind(std::span<const std::uint8_t>(sector).first(kSlotSize)) == SlotKind::Dot) {
        const DirectoryEntry dot =
            parseEntry(std::span<const std::uint8_t>(sector).first(kSlotSize));
        return dosStampAsUtc(DosStamp{dot.date, dot.time});
    }
    return handle.time;
}

// Free space belongs to the whole volume, so the folder does not matter. The count comes from the
// shared state and is not worked out from the FAT here.
std::uint64_t FatVolume::freeBytes(const FolderHandle&) {
    return std::uint64_t{state_->freeClusters} * state_->geometry.clusterBytes();
}

// The errno tells the cases apart: EIO for a folder or chain that cannot be followed, ENOENT for a
// missing name, EISDIR for a folder.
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
    // An empty file has no data to follow, and a first cluster of 0 would be refused by `chain`.
    // Its reader gets an empty list, which it never indexes because its position is already at the
    // end.
    if (entry.size > 0) {
        Expected<std::vector<std::uint32_t>, Refusal> chain = state_->fat.chain(entry.firstCluster);
        const std::uint64_t needed = ceilingDivide(entry.size, state_->geometry.clusterBytes());
        // A file of 5000 bytes with 2048-byte clusters needs 3. A shorter chain is an error, since
        // the reader would run past its list; a longer one is accepted and cut to 3 below.
        if (!chain || chain->size() < needed) {
            return failed(EIO);
        }
        clusters = std::move(*chain);
        clusters.resize(static_cast<std::size_t>(needed));
    }
    // The slot's place in the volume goes in beside the first cluster, as empty files commonly
    // share a first cluster of 0.
    const FileIdentity identity =
        identityOf(*state_, slots->slotOffset(state_->geometry, *slot), entry.firstCluster);
    return std::unique_ptr<FileReader>(
        std::make_unique<FatFileReader>(state_, std::move(clusters), entry.size, identity));
}

// Making the writer only stores its arguments, so nothing is read or written yet, and a problem
// with the folder or the name can show only in the writer's own calls.
std::unique_ptr<FileWriter> FatVolume::replaceFile(const FolderHandle& folder,
                                                   std::string_view hostName,
                                                   std::string shownPath) {
    return std::make_unique<FatFileWriter>(state_, fatFolder(folder).firstCluster,
                                           std::string(hostName), std::move(shownPath));
}

}  // namespace tavro
