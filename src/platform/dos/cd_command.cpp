// SPDX-License-Identifier: MIT
// cd and chdir: show a drive's current folder, or change it.
#include <optional>
#include <string>

#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "platform/dos/command_line.hpp"
#include "platform/dos/dos_path.hpp"
#include "platform/dos/output_sink.hpp"
#include "platform/dos/shell_commands.hpp"

namespace tavro {

namespace {

// "cd" and "cd d:" show a drive's current folder.
bool showCurrentFolder(const CommandContext& context, std::string_view argument,
                       OutputSink& output) {
    // The argument is either empty or two characters ending in a colon, as runCd lets nothing else
    // through, so its first character is the drive letter.
    const char letter = argument.empty() ? context.drives.currentLetter() : argument[0];
    const Drive* drive = context.drives.drive(letter);
    if (drive == nullptr) {
        context.say(messages::kInvalidDrive);
        return false;
    }
    // The lookup above takes the letter as typed, while the folder is asked for with the letter in
    // upper case: "cd d:" looks up 'd' and then passes 'D'.
    const Expected<DosFolder, std::string> folder =
        currentFolder(*drive, upperAscii(std::string(1, letter))[0]);
    if (!folder) {
        context.say(messages::kInvalidDrive);
        return false;
    }
    output.line(folder->dosText());
    return true;
}

}  // namespace

bool runCd(CommandContext& context, const CommandLine& command, OutputSink& output) {
    const std::string& argument = command.arguments;
    // "d:" has two characters and only shows the folder; "d:\" has three and goes on to the change
    // below.
    if (argument.empty() || (argument.size() == 2 && argument[1] == ':')) {
        return showCurrentFolder(context, argument, output);
    }

    ResolvedPath resolved = resolveDosPath(context.drives, argument);
    if (resolved.outcome == PathOutcome::NoDrive) {
        context.say(messages::kInvalidDrive);
        return false;
    }
    // A path that names a last entry needs that entry to exist and to be a folder, so a file's
    // name is refused like a missing one.
    if (resolved.outcome == PathOutcome::NoPath ||
        (resolved.leafName && (!resolved.leaf || resolved.leaf->facts.kind != EntryKind::Folder))) {
        context.say(messages::kInvalidDirectory);
        return false;
    }
    DosFolder& folder = resolved.folder;
    if (resolved.leaf) {
        // Opened before anything is stored, so that a folder that cannot be opened leaves the
        // drive's current folder as it was.
        if (!folder.volume->openFolder(folder.here(), resolved.leaf->hostName)) {
            context.say(messages::kInvalidDirectory);
            return false;
        }
        // The name found on the host is kept, not the one typed, since the drive's current folder
        // is a list of host names.
        folder.hostNames.push_back(resolved.leaf->hostName);
    }
    // A cd naming another drive changes that drive's folder, not the current drive.
    context.drives.drive(folder.driveLetter)->currentDirectory = std::move(folder.hostNames);
    return true;
}

}  // namespace tavro
