// SPDX-License-Identifier: MIT
// What the interpreter offers the stages besides command lines: files named by DOS paths, found,
// measured and read through the drive's walk, and the listing read back.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/dos_path.hpp"

namespace tavro {

// Looks files up by DOS path and opens or measures them through the drive's volume. findFile does
// the lookup for the other methods here and gives either a file or a reason fit for a message.
// readFile copies a file's bytes up to a limit. openListing also asks listings_ whether the file
// is the one the last redirection wrote, and hands it out only then, wrapped in a reader that gets
// the digest of what was written.
Expected<CommandShell::FoundFile, CommandShell::MissingFile> CommandShell::findFile(
    std::string_view dosPath) const {
    const ResolvedPath resolved = resolveDosPath(drives_, dosPath);
    if (resolved.outcome == PathOutcome::NoDrive) {
        return MissingFile{std::string(dosPath) + ": " + resolved.unreachable, {}};
    }
    const std::filesystem::path folder = resolved.folder.hostPath();
    if (resolved.outcome == PathOutcome::NoPath) {
        return MissingFile{
            std::string(dosPath) + ": a folder on the way is missing below " + folder.string(), {}};
    }
    if (!resolved.leafName) {
        return MissingFile{folder.string() + ": is a folder", {}};
    }
    // A missing file is shown under its upper-case name, pic.bas as PIC.BAS, which is the path
    // targetFile gives a new file. openListing needs that path to find the failure recorded for a
    // listing that never came to exist.
    std::string hostName = resolved.leaf ? resolved.leaf->hostName : upperAscii(*resolved.leafName);
    std::filesystem::path shownPath = folder / hostName;
    if (!resolved.leaf) {
        return MissingFile{shownPath.string() + ": no such file inside the drive", shownPath};
    }
    if (resolved.leaf->facts.kind == EntryKind::Folder) {
        return MissingFile{shownPath.string() + ": is a folder", shownPath};
    }
    // The volume, folder and host name are what a later open uses; the shown path serves messages
    // and the lookup in listings_.
    return FoundFile{resolved.folder.volume, resolved.folder.here(), resolved.leaf->facts.size,
                     std::move(hostName), std::move(shownPath)};
}

// The size comes from the directory entry, without opening the file. A folder, a missing file and
// an unreachable drive all give none.
std::optional<std::uint64_t> CommandShell::fileSize(std::string_view dosPath) const {
    const Expected<FoundFile, MissingFile> found = findFile(dosPath);
    if (!found) {
        return std::nullopt;
    }
    return found->size;
}

// A file longer than `mostBytes` is not an error: the result holds its first `mostBytes` bytes,
// and a limit of 0 gives an empty result without a read.
Expected<std::vector<std::uint8_t>, std::string> CommandShell::readFile(
    std::string_view dosPath, std::size_t mostBytes) const {
    const Expected<FoundFile, MissingFile> found = findFile(dosPath);
    if (!found) {
        return found.failure().reason;
    }
    const auto unreadable = [&found](int errorCode) {
        return found->shownPath.string() + ": " + std::strerror(errorCode);
    };
    const Expected<std::unique_ptr<FileReader>, SystemError> opened =
        found->volume->openForReading(found->folder, found->hostName);
    if (!opened) {
        return unreadable(opened.failure().code);
    }
    FileReader& reader = **opened;
    // Room for what the file said it holds (and a little more, should it have grown), never
    // all of `mostBytes` at once: a preview may allow far more than a picture ever has.
    std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(found->size + 4096, mostBytes));
    std::size_t filled = 0;
    for (;;) {
        // A full buffer doubles up to the limit. With a size of 1000 and a limit of 10000 it
        // starts at 5096 bytes and grows to 10000, not 10192. The spare 4096 bytes let a file of
        // the expected size reach its zero-byte read without growing.
        if (filled == bytes.size()) {
            if (bytes.size() == mostBytes) {
                break;
            }
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, mostBytes));
        }
        const Expected<std::size_t, SystemError> got =
            reader.read(reinterpret_cast<char*>(bytes.data()) + filled, bytes.size() - filled);
        if (!got) {
            return unreadable(got.failure().code);
        }
        if (*got == 0) {
            break;
        }
        filled += *got;
    }
    bytes.resize(filled);
    return bytes;
}

Expected<std::unique_ptr<CheckedListingReader>> CommandShell::openListing(
    std::string_view dosPath) const {
    auto missing = [](std::string why) -> Expected<std::unique_ptr<CheckedListingReader>> {
        return PlatformFailure{std::string(messages::kFileNotFound), std::move(why)};
    };
    const Expected<FoundFile, MissingFile> found = findFile(dosPath);
    // Empty when the drive or a folder on the way is missing, or the path names no leaf; no
    // recorded failure is looked up then.
    const std::filesystem::path& shownPath = found ? found->shownPath : found.failure().shownPath;
    // A listing that could not be written says why, whether or not an older one is there.
    if (const std::string* reason = shownPath.empty() ? nullptr : listings_.failureAt(shownPath)) {
        return missing("the last listing could not be written: " + *reason);
    }
    if (!found) {
        return missing(found.failure().reason);
    }
    Expected<std::unique_ptr<FileReader>, SystemError> reader =
        found->volume->openForReading(found->folder, found->hostName);
    if (!reader) {
        return missing(shownPath.string() + ": " + std::strerror(reader.failure().code));
    }
    // The identity is asked of the reader already open, not looked up by path again, so it belongs
    // to the file whose bytes are handed on.
    const KeyedDigest* written = listings_.writtenListing(shownPath, (*reader)->identity());
    if (written == nullptr) {
        return missing(shownPath.string() +
                       ": not the listing just written (another file stands in its place)");
    }
    return std::make_unique<CheckedListingReader>(std::move(*reader), *written);
}

// Gives text in either case: the host path, or the reason why there is no such file now.
std::string CommandShell::describeFile(std::string_view dosPath) const {
    const Expected<FoundFile, MissingFile> found = findFile(dosPath);
    return found ? found->shownPath.string() : found.failure().reason;
}

}  // namespace tavro
