// SPDX-License-Identifier: MIT
#include "platform/dos/target_file.hpp"

#include <cerrno>

#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "platform/dos/dos_path.hpp"

namespace tavro {

// Each refusal writes one message to the console before nullopt is returned, so a caller need not
// add its own.
std::optional<TargetFile> targetFile(const DriveTable& drives, std::string_view dosPath,
                                     Console& console) {
    const ResolvedPath resolved = resolveDosPath(drives, dosPath);
    if (resolved.outcome == PathOutcome::NoDrive) {
        console.writeLine(messages::kInvalidDrive);
        return std::nullopt;
    }
    if (resolved.outcome == PathOutcome::NoPath) {
        console.writeLine(messages::kPathNotFound);
        return std::nullopt;
    }
    // Without a leaf name, or with one that is a folder, there is no file to write.
    if (!resolved.leafName || (resolved.leaf && resolved.leaf->facts.kind == EntryKind::Folder)) {
        console.writeLine(messages::kFileCreationError);
        return std::nullopt;
    }
    // An existing file keeps its own host name, whatever case or alias named it.
    std::string hostName;
    if (resolved.leaf) {
        // Only a new name must pass isShortName; it is stored in upper case, so new.txt becomes
        // NEW.TXT. An existing file with a long host name can still be replaced.
        hostName = resolved.leaf->hostName;
    } else if (isShortName(*resolved.leafName)) {
        hostName = upperAscii(*resolved.leafName);
    } else {
        console.writeLine(messages::kFileCreationError);
        return std::nullopt;
    }
    // The path has to be built before the return moves hostName away.
    std::filesystem::path shownPath = resolved.folder.hostPath() / hostName;
    return TargetFile{resolved.folder.volume, resolved.folder.here(), std::move(hostName),
                      std::move(shownPath)};
}

// `errorCode` is an errno value. Any code that is neither a lack of space nor EROFS, EACCES
// included, gives the file creation message.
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
