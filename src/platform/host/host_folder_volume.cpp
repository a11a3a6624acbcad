// SPDX-License-Identifier: MIT
#include "platform/host/host_folder_volume.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/detail/folder_listing.hpp"
#include "platform/host/detail/folder_names.hpp"
#include "platform/host/host_files.hpp"
#include "platform/host/host_paths.hpp"
#include "platform/host/host_walk.hpp"

namespace tavro {

namespace {

// Kernels before 6.13 stamp a folder's times from a clock that moves in ticks of about 4 ms, so
// a change in the same tick as a reading leaves the times as the reading saw them. A folder
// whose times lie this close to the moment it was read is read again next time.
constexpr long long kCoarseClockNanoseconds = 10'000'000;
// The folders on a current path and the one listed, in the usual case.
constexpr std::size_t kMostKeptTables = 4;

// Puts a time on one scale so that two can be subtracted: 2 s and 5 ns give 2,000,000,005.
long long nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

bool sameTime(const timespec& left, const timespec& right) {
    return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

FileIdentity identityOf(const struct stat& status) {
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

// What a handle of this volume points to. hostFolder casts back to it without a check, so a handle
// passed to the methods below must be non-null and made by handleOf, as those from root and
// openFolder are.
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

// `looked` is the status a quick look-up took of the name: anything but a link is what the walk
// would reach there, so it is not looked at again; a link is followed by the walk.
std::optional<VolumeEntry> entryOf(const HostFolder& folder, std::optional<FolderName> name,
                                   const std::optional<struct stat>& looked = std::nullopt) {
    if (!name) {
        return std::nullopt;
    }
    const std::optional<EntryFacts> facts = looked && !S_ISLNK(looked->st_mode)
                                                ? factsOf(*looked)
                                                : inspectEntry(folder, name->hostName);
    if (!facts) {
        return std::nullopt;
    }
    return VolumeEntry{std::move(name->hostName), std::move(name->dosName), *facts};
}

}  // namespace

HostFolderVolume::HostFolderVolume(std::filesystem::path root, std::shared_ptr<HostFlushes> flushes)
    : root_(std::move(root)), flushes_(std::move(flushes)) {}

Expected<FolderHandle, std::string> HostFolderVolume::root() {
    const auto failed = [this](const std::filesystem::path& where, std::string_view why) {
        openedRoot_.reset();
        return where.string() + ": " + std::string(why);
    };
    // One look at the named path tells whether it still leads to the folder held open; only
    // another folder there (or none) costs resolving the path again.
    struct stat named {};
    if (::stat(root_.c_str(), &named) != 0) {
        return failed(root_, std::strerror(errno));
    }
    if (!S_ISDIR(named.st_mode)) {
        return failed(root_, "not a folder");
    }
    if (openedRoot_ && openedRootIdentity_ == identityOf(named)) {
        return handleOf(*openedRoot_);
    }
    openedRoot_.reset();
    const Expected<std::filesystem::path, SystemError> canonical = canonicalPath(root_);
    if (!canonical) {
        return failed(root_, std::strerror(canonical.failure().code));
    }
    Expected<HostFolder, SystemError> opened = HostFolder::openRoot(*canonical);
    if (!opened) {
        return failed(*canonical, std::strerror(opened.failure().code));
    }
    struct stat status {};
    if (::fstat(opened->descriptor(), &status) != 0) {
        return failed(*canonical, std::strerror(errno));
    }
    // A folder swapped in between the look and the opening is taken as it was opened; the next
    // look sees that it is not the one named and opens again.
    openedRoot_ = *opened;
    openedRootIdentity_ = identityOf(status);
    openedRootPath_ = canonical->string();
    return handleOf(std::move(*opened));
}

std::string HostFolderVolume::location() const {
    if (openedRoot_) {
        return openedRootPath_;
    }
    const Expected<std::filesystem::path, SystemError> canonical = canonicalPath(root_);
    return (canonical ? *canonical : root_).string();
}

// Gives a kept table only while the folder's identity and both its times match the stamp. The
// pointer belongs to kept_, and readTable may drop that table, so use it at once and don't store
// it.
const FolderTable* HostFolderVolume::keptTable(int descriptor) {
    if (kept_.empty()) {
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return nullptr;
    }
    const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const KeptTable& candidate) {
        return candidate.stamp.identity == identityOf(status);
    });
    if (kept == kept_.end()) {
        return nullptr;
    }
    // Both times count: a program can set the modification time back, but doing so moves the
    // change time.
    if (!sameTime(kept->stamp.modified, status.st_mtim) ||
        !sameTime(kept->stamp.changed, status.st_ctim)) {
        kept_.erase(kept);
        return nullptr;
    }
    // Moves the table just used to the back: with A, B, C, D kept, a hit on B leaves A, C, D, B.
    // The front is thus the least recently used, the one readTable drops.
    std::rotate(kept, kept + 1, kept_.end());
    return kept_.back().table.get();
}

void HostFolderVolume::forget(const FileIdentity& identity) {
    std::erase_if(kept_, [&](const KeptTable& kept) { return kept.stamp.identity == identity; });
}

// Reads the folder afresh without asking keptTable, and keeps the table when its times can vouch
// for it. The caller shares ownership, so its table lives on even if it is dropped from kept_.
Expected<std::shared_ptr<const FolderTable>, SystemError> HostFolderVolume::readTable(
    int descriptor, const HostFolder* listed) {
    // The times first, then the names: a change while they are read shows in the times.
    struct stat status {};
    // A failed fstat doesn't fail the reading; the table is then handed out but not kept.
    const bool stamped = ::fstat(descriptor, &status) == 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (stamped) {
        // Never two tables of one large folder at once.
        forget(identityOf(status));
    }
    Expected<std::shared_ptr<FolderTable>, SystemError> read =
        FolderTable::read(descriptor, listed);
    if (!read) {
        return read.failure();
    }
    std::shared_ptr<const FolderTable> table = std::move(*read);
    if (!stamped) {
        return table;
    }
    const long long readAt = nanoseconds(now);
    // A folder changed 3 ms before the reading isn't kept, one changed 50 ms before is. The
    // absolute value also catches times slightly ahead of the clock.
    if (std::llabs(readAt - nanoseconds(status.st_mtim)) < kCoarseClockNanoseconds ||
        std::llabs(readAt - nanoseconds(status.st_ctim)) < kCoarseClockNanoseconds) {
        return table;
    }
    kept_.push_back(KeptTable{{identityOf(status), status.st_mtim, status.st_ctim}, table});
    // One table is added per call, so dropping one is enough to get back to the limit.
    if (kept_.size() > kMostKeptTables) {
        kept_.erase(kept_.begin());
    }
    return table;
}

std::optional<VolumeEntry> HostFolderVolume::find(const FolderHandle& folder,
                                                  std::string_view typed) {
    const HostFolder& here = hostFolder(folder);
    if (const FolderTable* table = keptTable(here.descriptor())) {
        return entryOf(here, table->find(typed));
    }
    QuickLookUp quick = FolderNames::quickLookUp(here.descriptor(), typed);
    if (quick.settled) {
        return entryOf(here, std::move(quick.name), quick.status);
    }
    const auto table = readTable(here.descriptor(), nullptr);
    return table ? entryOf(here, (*table)->find(typed)) : std::nullopt;
}

std::optional<VolumeEntry> HostFolderVolume::findHostName(const FolderHandle& folder,
                                                          std::string_view hostName) {
    const HostFolder& here = hostFolder(folder);
    if (const FolderTable* table = keptTable(here.descriptor())) {
        return entryOf(here, table->findHostName(hostName));
    }
    QuickLookUp quick = FolderNames::quickLookUpHostName(here.descriptor(), hostName);
    if (quick.settled) {
        return entryOf(here, std::move(quick.name), quick.status);
    }
    const auto table = readTable(here.descriptor(), nullptr);
    return table ? entryOf(here, (*table)->findHostName(hostName)) : std::nullopt;
}

std::optional<FolderHandle> HostFolderVolume::openFolder(const FolderHandle& folder,
                                                         std::string_view hostName) {
    // The qualifier is needed: inside the class, the plain name finds this method and hides the
    // free function.
    std::optional<HostFolder> opened = tavro::openFolder(hostFolder(folder), hostName);
    if (!opened) {
        return std::nullopt;
    }
    return handleOf(std::move(*opened));
}

Expected<Success, SystemError> HostFolderVolume::list(
    const FolderHandle& folder, const std::function<void(const VolumeEntry&)>& each) {
    const HostFolder& here = hostFolder(folder);
    const auto table = readTable(here.descriptor(), &here);
    if (!table) {
        return table.failure();
    }
    (*table)->list(here, each);
    return Success{};
}

std::optional<std::time_t> HostFolderVolume::folderTime(const FolderHandle& folder) {
    struct stat status {};
    if (::fstat(hostFolder(folder).descriptor(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_mtime;
}

// A failure gives 0, which the caller can't tell from a full disk.
std::uint64_t HostFolderVolume::freeBytes(const FolderHandle& folder) {
    struct statvfs volume {};
    if (::fstatvfs(hostFolder(folder).descriptor(), &volume) != 0) {
        return 0;
    }
    // f_bavail counts units of f_frsize that users other than root may fill: 1,000 units of 4,096
    // bytes give 4,096,000. Widening comes before the product, so that it is worked out in 64
    // bits.
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

Expected<std::unique_ptr<FileReader>, SystemError> HostFolderVolume::openForReading(
    const FolderHandle& folder, std::string_view hostName) {
    Expected<OpenedFile, SystemError> opened = openFileForReading(hostFolder(folder), hostName);
    if (!opened) {
        return opened.failure();
    }
    return std::unique_ptr<FileReader>(std::make_unique<HostFileReader>(std::move(*opened)));
}

std::unique_ptr<FileWriter> HostFolderVolume::replaceFile(const FolderHandle& folder,
                                                          std::string_view hostName,
                                                          std::string shownPath) {
    // Nothing is created on disk until the writer's open is called. The writer gets its own copy
    // of the folder, so it doesn't depend on the handle staying alive, and it shares this volume's
    // flushes.
    return std::make_unique<FileReplacement>(hostFolder(folder), std::string(hostName),
                                             std::move(shownPath), flushes_);
}

}  // namespace tavro
