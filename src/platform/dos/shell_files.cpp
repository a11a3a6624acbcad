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

CommandShell::FoundFile CommandShell::findFile(std::string_view dosPath) const {
    FoundFile found;
    const ResolvedPath resolved = resolveDosPath(drives_, dosPath);
    if (resolved.outcome == PathOutcome::NoDrive) {
        found.reason = std::string(dosPath) + ": " + resolved.unreachable;
        return found;
    }
    const std::filesystem::path folder = resolved.folder.hostPath();
    if (resolved.outcome == PathOutcome::NoPath) {
        found.reason =
            std::string(dosPath) + ": a folder on the way is missing below " + folder.string();
        return found;
    }
    if (!resolved.leafName) {
        found.reason = folder.string() + ": is a folder";
        return found;
    }
    found.hostName = resolved.leaf ? resolved.leaf->hostName : upperAscii(*resolved.leafName);
    found.shownPath = folder / found.hostName;
    if (!resolved.leaf) {
        found.reason = found.shownPath.string() + ": no such file inside the drive";
        return found;
    }
    if (resolved.leaf->facts.kind == EntryKind::Folder) {
        found.reason = found.shownPath.string() + ": is a folder";
        return found;
    }
    found.volume = resolved.folder.volume;
    found.folder = resolved.folder.here();
    found.size = resolved.leaf->facts.size;
    return found;
}

std::optional<std::uint64_t> CommandShell::fileSize(std::string_view dosPath) const {
    const FoundFile found = findFile(dosPath);
    if (!found.folder) {
        return std::nullopt;
    }
    return found.size;
}

Expected<std::vector<std::uint8_t>, std::string> CommandShell::readFile(
    std::string_view dosPath, std::size_t mostBytes) const {
    const FoundFile found = findFile(dosPath);
    if (!found.folder) {
        return found.reason;
    }
    const auto unreadable = [&found](int errorCode) {
        return found.shownPath.string() + ": " + std::strerror(errorCode);
    };
    const Expected<std::unique_ptr<FileReader>, SystemError> opened =
        found.volume->openForReading(*found.folder, found.hostName);
    if (!opened) {
        return unreadable(opened.failure().code);
    }
    FileReader& reader = **opened;
    // Room for what the file said it holds (and a little more, should it have grown), never
    // all of `mostBytes` at once: a preview may allow far more than a picture ever has.
    std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(found.size + 4096, mostBytes));
    std::size_t filled = 0;
    for (;;) {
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
    const FoundFile found = findFile(dosPath);
    // A listing that could not be written says why, whether or not an older one is there.
    if (const std::string* reason =
            found.shownPath.empty() ? nullptr : listings_.failureAt(found.shownPath)) {
        return missing("the last listing could not be written: " + *reason);
    }
    if (!found.folder) {
        return missing(found.reason);
    }
    Expected<std::unique_ptr<FileReader>, SystemError> reader =
        found.volume->openForReading(*found.folder, found.hostName);
    if (!reader) {
        return missing(found.shownPath.string() + ": " + std::strerror(reader.failure().code));
    }
    const KeyedDigest* written = listings_.writtenListing(found.shownPath, (*reader)->identity());
    if (written == nullptr) {
        return missing(found.shownPath.string() +
                       ": not the listing just written (another file stands in its place)");
    }
    return std::make_unique<CheckedListingReader>(std::move(*reader), *written);
}

std::string CommandShell::describeFile(std::string_view dosPath) const {
    const FoundFile found = findFile(dosPath);
    return found.folder ? found.shownPath.string() : found.reason;
}

}  // namespace tavro
