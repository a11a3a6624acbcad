// SPDX-License-Identifier: MIT
#include "platform/dos/drive_table.hpp"

#include <cassert>

#include "core/text.hpp"
#include "platform/host/host_folder_volume.hpp"
#include "platform/host/host_paths.hpp"
#include "platform/image/image_drive.hpp"

namespace tavro {

namespace {

// Builds the table of drives A to Z from the environment and answers lookups by letter. For each
// letter fromEnvironment tries a disk image or a host folder, and stores either the drive or what
// is needed to explain its absence. Drives, unusable paths and image refusals sit in parallel
// slots that slotOf numbers from 0 for A to 25 for Z, in either case of letter. The lookups answer
// null for anything that is not a drive letter, whereas setDrive and setCurrentLetter expect a
// letter that has already been checked.
std::size_t slotOf(char letter) {
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    assert(letter >= 'A' && letter <= 'Z');
    return static_cast<std::size_t>(letter - 'A');
}

// A folder behind a drive letter: canonical, and really a folder.
std::optional<std::filesystem::path> driveFolder(const std::filesystem::path& named,
                                                 const std::filesystem::path& startFolder) {
    const std::filesystem::path absolute = named.is_absolute() ? named : startFolder / named;
    Expected<std::filesystem::path, SystemError> canonical = canonicalPath(absolute);
    std::error_code error;
    // With an error_code, is_directory answers false instead of throwing, so a path that cannot be
    // examined also counts as no folder.
    if (!canonical || !std::filesystem::is_directory(*canonical, error)) {
        return std::nullopt;
    }
    return std::move(*canonical);
}

// What a drive variable names: the text as it stands when that names anything, else an image
// and a partition when it ends in '#' and digits.
struct NamedDrive {
    std::filesystem::path path;
    // Set only when the number was split off the name.
    std::optional<int> partition;
};

NamedDrive namedDrive(const std::string& value, const std::filesystem::path& startFolder) {
    const auto absolute = [&startFolder](const std::filesystem::path& path) {
        return path.is_absolute() ? path : startFolder / path;
    };
    std::error_code error;
    // The full name wins: if a file called "disk.img#2" exists, it is opened as it stands, and
    // otherwise the name means partition 2 of "disk.img". A failed check counts as not existing.
    if (!std::filesystem::exists(absolute(value), error)) {
        if (const std::optional<ImageName> split = splitPartitionNumber(value)) {
            return NamedDrive{absolute(split->image), split->partition};
        }
    }
    return NamedDrive{absolute(value), std::nullopt};
}

}  // namespace

DriveTable DriveTable::fromEnvironment(
    const std::function<std::optional<std::string>(const std::string&)>& environment,
    const std::filesystem::path& startFolder) {
    DriveTable table;
    ImageVolumes images;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::optional<std::string> named = environment(std::string("TAVRO_DRIVE_") + letter);
        // A variable set to nothing counts as unset: C then falls back to the start folder and
        // other letters are skipped.
        if (named && named->empty()) {
            named.reset();
        }
        if (!named && letter != 'C') {
            continue;
        }
        if (named) {
            // The split path matters only for image files. The folder branch below goes back to
            // the full text, so "pics#2" is not taken as the folder "pics".
            const NamedDrive drive = namedDrive(*named, startFolder);
            std::error_code error;
            if (std::filesystem::is_regular_file(drive.path, error)) {
                // Every listing writes C:\FILES.DAT.
                Expected<std::shared_ptr<FatVolume>, Refusal> volume =
                    images.open(drive.path, drive.partition, letter == 'C');
                if (volume) {
                    table.setDrive(letter, Drive{drive.path, {}, std::move(*volume)});
                } else {
                    // Both slots are filled for a refused image; unreachable looks at the refusal
                    // first.
                    table.unusable_[slotOf(letter)] = std::filesystem::path(*named);
                    table.imageRefusals_[slotOf(letter)] = std::string("drive ") + letter + ": " +
                                                           *named + ": " + volume.failure().reason;
                }
                // An image is finished here even when it was refused; going on would try the file
                // as a folder.
                continue;
            }
        }
        const std::optional<std::filesystem::path> root =
            driveFolder(named ? std::filesystem::path(*named) : startFolder, startFolder);
        if (root) {
            // The null volume makes setDrive create one for the host folder.
            table.setDrive(letter, Drive{*root, {}, nullptr});
        } else {
            // The path is kept as it was named, not in canonical form, so that a message shows
            // what the user set.
            table.unusable_[slotOf(letter)] = named ? std::filesystem::path(*named) : startFolder;
        }
    }

    // Drive C starts where the program was started, when that lies inside it.
    Drive* driveC = table.drive('C');
    const Expected<std::filesystem::path, SystemError> start = canonicalPath(startFolder);
    if (driveC != nullptr && start && liesWithin(*start, driveC->root)) {
        // These are host names, which currentFolder later looks up level by level. With the root
        // at /data/dos and the start at /data/dos/pics/new, they are "pics" and "new". When both
        // are the same folder the relative path is ".", which is skipped, and the list stays empty
        // for the root.
        for (const auto& part : start->lexically_relative(driveC->root)) {
            if (part != ".") {
                driveC->currentDirectory.push_back(part.string());
            }
        }
    }
    return table;
}

Drive* DriveTable::drive(char letter) {
    if (!isDriveLetter(letter)) {
        return nullptr;
    }
    // The pointer leads into the table itself, so changes made through it stay, and it must not
    // outlive the table.
    std::optional<Drive>& slot = drives_[slotOf(letter)];
    return slot ? &*slot : nullptr;
}

const Drive* DriveTable::drive(char letter) const {
    if (!isDriveLetter(letter)) {
        return nullptr;
    }
    const std::optional<Drive>& slot = drives_[slotOf(letter)];
    return slot ? &*slot : nullptr;
}

const std::filesystem::path* DriveTable::unusableFolder(char letter) const {
    if (!isDriveLetter(letter)) {
        return nullptr;
    }
    const std::optional<std::filesystem::path>& slot = unusable_[slotOf(letter)];
    return slot ? &*slot : nullptr;
}

const std::string* DriveTable::imageRefusal(char letter) const {
    if (!isDriveLetter(letter)) {
        return nullptr;
    }
    const std::optional<std::string>& slot = imageRefusals_[slotOf(letter)];
    return slot ? &*slot : nullptr;
}

std::string DriveTable::unreachable(char letter) const {
    // The refusal has to be asked for first: a refused image also has an unusable path, and the
    // folder message would hide the real reason.
    if (const std::string* refusal = imageRefusal(letter)) {
        return *refusal;
    }
    if (const std::filesystem::path* folder = unusableFolder(letter)) {
        return std::string("the folder of drive ") + letter + ", " + folder->string() +
               ", is missing or not a folder";
    }
    return "no folder behind the drive letter";
}

void DriveTable::setDrive(char letter, Drive drive) {
    // Whatever the caller passes, a stored drive has a volume, so an image drive must bring its
    // own.
    if (!drive.volume) {
        drive.volume = std::make_shared<HostFolderVolume>(drive.root);
    }
    drives_[slotOf(letter)] = std::move(drive);
}

void DriveTable::setCurrentLetter(char letter) {
    // Going through slotOf stores the letter in upper case: 'd' is slot 3, which gives 'D'. No
    // drive has to exist behind it.
    current_ = static_cast<char>('A' + slotOf(letter));
}

}  // namespace tavro
