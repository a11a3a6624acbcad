// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace tavro {

enum class EntryKind { Folder, File };

struct EntryFacts {
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;
    // Seconds since the epoch; the listing shows it in local time. A volume that stores DOS
    // local time gives that time as if it were UTC and says so (Volume::timesAreLocal).
    std::time_t modified = 0;
};

// One visible entry of a folder: the name the volume keeps for it (a host folder's own name, or
// a FAT volume's 8.3 name) and the DOS name it shows as.
struct VolumeEntry {
    std::string hostName;
    std::string dosName;
    EntryFacts facts;
};

// Which file something is, whatever names lead to it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A folder of a volume, held open: what the volume needs to reach what is inside it without
// going through a path again. Only the volume that made it looks inside.
class VolumeFolder {
  public:
    virtual ~VolumeFolder() = default;
};
using FolderHandle = std::shared_ptr<const VolumeFolder>;

// A file opened for reading.
class FileReader {
  public:
    virtual ~FileReader() = default;
    // Up to `size` bytes, how many were read (0 at the end), or the errno.
    virtual Expected<std::size_t, SystemError> read(char* buffer, std::size_t size) = 0;
    virtual FileIdentity identity() const = 0;
    // The read bits (0040 and 0004) that the file as opened gives its group and others: a file
    // made of it lends no more. A file with no host permissions of its own narrows nothing.
    virtual unsigned sharedReadBits() const { return 0044; }
};

// errno values that mean the disk (or the file size limit) has no room left.
inline bool isNoSpaceError(int errorCode) {
    return errorCode == ENOSPC || errorCode == EFBIG || errorCode == EDQUOT;
}

// Which side of a write went wrong; TooLarge: the output would have passed its byte limit.
enum class FileFault { Source, Target, TooLarge };

// Why a new file could not be written, or not wholly: the side, the errno (0 when the host gave
// none), and where and why for the error report.
struct WriteFailure {
    FileFault fault = FileFault::Target;
    int errorCode = 0;
    std::string detail;
};
using WriteStatus = Expected<Success, WriteFailure>;

// How far a commit got. Only NotWritten leaves the old file exactly as it was.
enum class CommitOutcome {
    NotWritten,
    Written,
    // The new file is in place, but the space of the old one is still marked as used.
    WrittenOldSpaceKept,
    // The new file is in place, but the flush of its folder failed: a host crash may undo it.
    WrittenNotFlushed,
    // The switch to the new file was made but could not be flushed: it may not be on disk.
    MaybeNotOnDisk,
    // As MaybeNotOnDisk, with an old file whose space is still marked as used: by the old file
    // when the switch did not reach the disk, by no file when it did.
    MaybeNotOnDiskOldSpaceKept,
};

inline bool mayNotBeOnDisk(CommitOutcome outcome) {
    return outcome == CommitOutcome::MaybeNotOnDisk ||
           outcome == CommitOutcome::MaybeNotOnDiskOldSpaceKept;
}

inline bool isWritten(CommitOutcome outcome) {
    return outcome == CommitOutcome::Written || outcome == CommitOutcome::WrittenOldSpaceKept ||
           outcome == CommitOutcome::WrittenNotFlushed;
}

// A commit that fell short of Written: how far it got, and the step that failed.
struct CommitFailure {
    CommitOutcome outcome = CommitOutcome::NotWritten;
    WriteFailure failure;
};
using CommitStatus = Expected<Success, CommitFailure>;

inline CommitOutcome outcomeOf(const CommitStatus& commit) {
    return commit ? CommitOutcome::Written : commit.failure().outcome;
}

// A new version of one file of a folder. Until commit the old file stays exactly as it was; a
// writer dropped without commit leaves nothing behind. After a failure every later call gives
// that first failure again.
class FileWriter {
  public:
    virtual ~FileWriter() = default;
    virtual WriteStatus open() = 0;
    virtual WriteStatus write(std::string_view bytes) = 0;
    // Appends the rest of what `source` has to give.
    virtual WriteStatus appendFrom(FileReader& source) = 0;
    // The most bytes the new file may hold, however large its sources said they were.
    virtual void setLimit(std::uint64_t bytes) = 0;
    // Puts the new file in place; when `durable`, once it and its name are on disk.
    virtual CommitStatus commit(bool durable) = 0;
    // The new file, once committed, and something that keeps it the file of that identity
    // while it is held (no other file can be given the same identity meanwhile).
    virtual std::optional<FileIdentity> identity() const = 0;
    virtual std::shared_ptr<const void> keepWritten() = 0;
};

// What the interpreter needs of one drive: a host folder, or a FAT volume in a disk image.
// Names given to it are names the volume showed (or typed text to find one by); it never sees
// a host path.
class Volume {
  public:
    virtual ~Volume() = default;

    // The root folder, or why the volume cannot be reached (its folder has gone), for messages:
    // where, and the host's reason.
    virtual Expected<FolderHandle, std::string> root() = 0;
    // Where the volume lies, for messages: a host folder, or an image and its partition.
    virtual std::string location() const = 0;
    // The volume label, as the dir header shows it; none for a host folder.
    virtual std::optional<std::string> label() const = 0;
    // Whether EntryFacts::modified and folderTime hold local time's fields as if they were UTC
    // (a FAT volume stores local time and no zone): the listing then shows them as UTC, so that
    // they show as stored whatever the host's zone and its daylight saving gaps.
    virtual bool timesAreLocal() const { return false; }

    // The entry that text typed by the user stands for: its DOS name or alias first, then its
    // host name, ignoring case.
    virtual std::optional<VolumeEntry> find(const FolderHandle& folder, std::string_view typed) = 0;
    // The entry of a host name the volume showed before.
    virtual std::optional<VolumeEntry> findHostName(const FolderHandle& folder,
                                                    std::string_view hostName) = 0;
    virtual std::optional<FolderHandle> openFolder(const FolderHandle& folder,
                                                   std::string_view hostName) = 0;
    // Every visible folder and file, folders first, then files, each in order of DOS names;
    // the errno when the folder cannot be read.
    virtual Expected<Success, SystemError> list(
        const FolderHandle& folder, const std::function<void(const VolumeEntry&)>& each) = 0;
    // When the folder itself was last changed, for its "." and ".." lines.
    virtual std::optional<std::time_t> folderTime(const FolderHandle& folder) = 0;
    virtual std::uint64_t freeBytes(const FolderHandle& folder) = 0;

    // The errno when it is no regular file of this volume.
    virtual Expected<std::unique_ptr<FileReader>, SystemError> openForReading(
        const FolderHandle& folder, std::string_view hostName) = 0;
    // A writer for the file `hostName` of `folder`, new or replaced; `shownPath` names it in
    // error details.
    virtual std::unique_ptr<FileWriter> replaceFile(const FolderHandle& folder,
                                                    std::string_view hostName,
                                                    std::string shownPath) = 0;
};

}  // namespace tavro
