// SPDX-License-Identifier: MIT
#include "platform/dos/target_file.hpp"

#include <cerrno>

#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "platform/dos/dos_path.hpp"

namespace tavro {

// Works out where a file named by a DOS path is to be written, without creating or opening it. The
// checks go from the drive to the folders to the last name, and each refusal pairs a DOS message
// with the host path or name and the reason. writeFailureMessage picks the DOS message for an
// error code from a failed write.
Expected<TargetFile> targetFile(const DriveTable& drives, std::string_view dosPath) {
    const auto refused = [](std::string_view message, std::string why) -> Expected<TargetFile> {
        return PlatformFailure{std::string(message), std::move(why)};
    };
    const ResolvedPath resolved = resolveDosPath(drives, dosPath);
    if (resolved.outcome == PathOutcome::NoDrive) {
        return refused(messages::kInvalidDrive, std::string(dosPath) + ": " + resolved.unreachable);
    }
    const std::filesystem::path folder = resolved.folder.hostPath();
    if (resolved.outcome == PathOutcome::NoPath) {
        return refused(
            messages::kPathNotFound,
            std::string(dosPath) + ": a folder on the way is missing below " + folder.string());
    }
    // Without a last name the path means the folder itself, so that folder is the one reported;
    // otherwise it is the entry found in it.
    if (!resolved.leafName || (resolved.leaf && resolved.leaf->facts.kind == EntryKind::Folder)) {
        return refused(
            messages::kFileCreationError,
            (resolved.leaf ? folder / resolved.leaf->hostName : folder).string() + ": is a folder");
    }
    // An existing file keeps its own host name, whatever case or alias named it.
    std::string hostName;
    if (resolved.leaf) {
        hostName = resolved.leaf->hostName;
    } else if (isShortName(*resolved.leafName)) {
        hostName = upperAscii(*resolved.leafName);
    } else {
        return refused(messages::kFileCreationError,
                       std::string(dosPath) + ": no DOS file name (8.3) for a new file");
    }
    std::filesystem::path shownPath = folder / hostName;
    return TargetFile{resolved.folder.volume, resolved.folder.here(), std::move(hostName),
                      std::move(shownPath)};
}

// A full disk and a read-only file system have messages of their own; a code that matches neither
// gives the general file creation error.
std::string_view writeFailureMessage(int errorCode) {
    if (isNoSpaceError(errorCode)) {
        return messages::kInsufficientDiskSpace;
    }
    if (errorCode == EROFS) {
        return messages::kAccessDenied;
    }
    return messages::kFileCreationError;
}

}  // namespace tavro
