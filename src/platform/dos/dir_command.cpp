// SPDX-License-Identifier: MIT
// dir: the listing of a folder, or of one file, line by line as DOS lays it out.
#include <optional>
#include <string>

#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "platform/dos/command_line.hpp"
#include "platform/dos/dir_listing.hpp"
#include "platform/dos/dos_path.hpp"
#include "platform/dos/output_sink.hpp"
#include "platform/dos/shell_commands.hpp"

namespace tavro {

namespace {

// The one path that dir takes, if any; refused after the console got the reason.
Unless<std::optional<std::string>> dirPath(const CommandContext& context,
                                           const CommandLine& command) {
    // Refused means the console already has a message, while an empty pathText means no path was
    // typed. Words are judged from left to right and the first bad one ends the command: "dir a b
    // /w" complains about B and never gets to /W.
    std::optional<std::string> pathText;
    for (const std::string& word : splitWords(command.arguments)) {
        if (word.front() == '/') {
            context.say(messages::invalidSwitch(upperAscii(word)));
            return Refused{};
        }
        if (pathText) {
            context.say(messages::tooManyParameters(upperAscii(word)));
            return Refused{};
        }
        pathText = word;
    }
    return pathText;
}

// A path whose last name is a folder lists that folder: the walk steps into it.
void enterNamedFolder(ResolvedPath& resolved) {
    // Files and missing names pass through unchanged; runDir tells them apart afterwards by leaf
    // and leafName.
    if (resolved.outcome != PathOutcome::Found || !resolved.leaf ||
        resolved.leaf->facts.kind != EntryKind::Folder) {
        return;
    }
    DosFolder& folder = resolved.folder;
    if (std::optional<FolderHandle> opened =
            folder.volume->openFolder(folder.here(), resolved.leaf->hostName)) {
        // enter reads the names out of the leaf, so the leaf may be cleared only after this call.
        folder.enter(*resolved.leaf, std::move(*opened));
        resolved.leafName.reset();
    }
    // The leaf goes even when the folder could not be opened. In that case leafName is still set,
    // and runDir takes a name without a leaf as "file not found". After a successful step both are
    // empty, which leads to listFolder.
    resolved.leaf.reset();
}

// A path naming one file lists just that file.
void listOneFile(const DosFolder& folder, const FoundEntry& file, OutputSink& output) {
    LocalTimes times(folder.volume->timesAreLocal());
    output.line(entryLine({file.dosName, false, file.facts.size, file.facts.modified}, times));
    output.line(fileCountLine(1, file.facts.size));
    output.line(freeSpaceLine(folder.volume->freeBytes(folder.here())));
}

// Entry lines are written from inside the volume's callback, while the count and byte total build
// up for the closing lines. If reading fails midway, the lines already sent stay sent, but the two
// closing lines are left out and the result is false.
bool listFolder(const CommandContext& context, const DosFolder& folder, OutputSink& output) {
    Volume& volume = *folder.volume;
    const std::optional<std::time_t> folderTime = volume.folderTime(folder.here());
    if (!folderTime) {
        context.say(messages::kFileNotFound);
        return false;
    }

    // Each line goes out as soon as it is known: a huge folder's listing is never held whole.
    std::uint64_t count = 0;
    std::uint64_t totalBytes = 0;
    // A root has no "." and ".." lines, so there they count as listed from the start.
    bool selfEntriesListed = folder.isRoot();
    LocalTimes times(volume.timesAreLocal());
    // Called before each entry but writes only once. Both lines carry the folder's own time and
    // add to the count but not to the bytes, so a subfolder with three files reports 5.
    const auto listSelfEntries = [&]() {
        if (!selfEntriesListed) {
            for (const char* self : {".", ".."}) {
                output.line(entryLine({self, true, 0, *folderTime}, times));
                ++count;
            }
            selfEntriesListed = true;
        }
    };
    const Expected<Success, SystemError> read =
        volume.list(folder.here(), [&](const VolumeEntry& entry) {
            listSelfEntries();
            const bool isFolder = entry.facts.kind == EntryKind::Folder;
            output.line(entryLine({entry.dosName, isFolder, entry.facts.size, entry.facts.modified},
                                  times));
            ++count;
            totalBytes += entry.facts.size;
        });
    if (!read) {
        context.say(messages::kFileNotFound);
        return false;
    }
    // In an empty folder the callback never ran, so "." and ".." are written here and the count is
    // 2.
    listSelfEntries();
    const std::uint64_t freeBytes = volume.freeBytes(folder.here());
    output.line(fileCountLine(count, totalBytes));
    output.line(freeSpaceLine(freeBytes));
    return true;
}

}  // namespace

bool runDir(CommandContext& context, const CommandLine& command, OutputSink& output) {
    const Unless<std::optional<std::string>> pathText = dirPath(context, command);
    if (!pathText) {
        return false;
    }
    // Without a path the empty text has no components, which resolves to the current folder of the
    // current drive.
    ResolvedPath resolved = resolveDosPath(context.drives, pathText->value_or(""));
    // This has to come before anything uses resolved.folder: with NoDrive its volume is null and
    // it holds no open folder.
    if (resolved.outcome == PathOutcome::NoDrive) {
        context.say(messages::kInvalidDrive);
        return false;
    }
    enterNamedFolder(resolved);

    const DosFolder& folder = resolved.folder;
    // The heading is written even when the name turns out to be missing. For "C:\PICS\NONE\X" with
    // no NONE, it names C:\PICS, the last folder reached.
    output.line(volumeLine(folder.driveLetter, folder.volume->label()));
    output.line(directoryLine(folder.dosText()));
    output.line("");

    if (resolved.outcome == PathOutcome::NoPath || (resolved.leafName && !resolved.leaf)) {
        context.say(messages::kFileNotFound);
        return false;
    }
    // enterNamedFolder has cleared any folder leaf, so what is left here is not a folder.
    if (resolved.leaf) {
        listOneFile(folder, *resolved.leaf, output);
        return true;
    }
    return listFolder(context, folder, output);
}

}  // namespace tavro
