#include "platform/dos/command_shell.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "platform/dos/command_line.hpp"
#include "platform/dos/dir_listing.hpp"
#include "platform/dos/dos_path.hpp"
#include "platform/dos/output_sink.hpp"

namespace tavro {

namespace {

// What DOS says when a file cannot be written: a full disk, a write-protected one, or else.
std::string_view writeFailureMessage(int errorCode) {
    if (isNoSpaceError(errorCode)) {
        return messages::kInsufficientDiskSpace;
    }
    if (errorCode == EROFS) {
        return messages::kAccessDenied;
    }
    return messages::kFileCreationError;
}

// The longest line the DOS interpreter takes.
constexpr std::size_t kMaxCommandLine = 124;

std::string copiedLine(int count) {
    std::string line = std::to_string(count);
    line.insert(0, 9 - line.size(), ' ');
    line += messages::kFilesCopiedSuffix;
    return line;
}

// "C:\WINDOWS" + "WIN.CNF" -> "C:\WINDOWS\WIN.CNF"; the root already ends in '\'.
std::string entryDosText(const DosFolder& folder, std::string_view dosName) {
    std::string text = folder.dosText();
    if (!folder.isRoot()) {
        text += '\\';
    }
    text += dosName;
    return text;
}

// The pieces of a copy command: the sources joined by '+' and an optional target.
struct CopyRequest {
    std::vector<std::string> sources;
    std::optional<std::string> target;
    std::optional<std::string> badSwitch;
    std::optional<std::string> extraParameter;
};

CopyRequest parseCopy(std::string_view arguments) {
    // '+' joins sources with or without blanks around it, so it becomes a word of its own.
    std::string spaced;
    for (char character : arguments) {
        if (character == '+') {
            spaced += " + ";
        } else {
            spaced += character;
        }
    }
    CopyRequest request;
    std::vector<std::string> words;
    for (std::string& word : splitWords(spaced)) {
        if (word.front() == '/') {
            // Everything is copied byte for byte, so /B changes nothing; /V and /Y neither.
            const std::string upper = upperAscii(word);
            if (upper != "/B" && upper != "/V" && upper != "/Y" && upper != "/-Y") {
                request.badSwitch = upper;
            }
            continue;
        }
        words.push_back(std::move(word));
    }
    std::size_t index = 0;
    bool expectSource = true;
    while (index < words.size()) {
        if (words[index] == "+") {
            expectSource = true;
            ++index;
            continue;
        }
        if (expectSource) {
            request.sources.push_back(words[index]);
            expectSource = false;
        } else if (!request.target) {
            request.target = words[index];
        } else {
            request.extraParameter = words[index];
            break;
        }
        ++index;
    }
    return request;
}

}  // namespace

const CommandShell::CommandEntry CommandShell::kCommands[] = {
    {"DIR", &CommandShell::runDir},
    {"CD", &CommandShell::runCd},
    {"CHDIR", &CommandShell::runCd},
    {"COPY", &CommandShell::runCopy},
};

CommandShell::CommandShell(DriveTable drives, Console& console)
    : drives_(std::move(drives)), console_(console) {}

void CommandShell::say(std::string_view message) {
    console_.writeLine(message);
}

Expected<CommandOutcome> CommandShell::run(std::string_view commandLine,
                                           std::optional<std::uint64_t> outputLimit) {
    // What stands on the screen while the command works ("Creating File ....") must be seen.
    console_.flush();
    if (commandLine.size() > kMaxCommandLine) {
        return PlatformFailure{std::string(messages::kIllegalFunctionCall),
                               "command line of " + std::to_string(commandLine.size()) +
                                   " characters, more than " + std::to_string(kMaxCommandLine) +
                                   ": " + std::string(commandLine)};
    }
    const CommandLine command = parseCommandLine(commandLine);

    // A current folder deleted behind our back falls back to what is left of it.
    if (Drive* drive = drives_.drive(drives_.currentLetter())) {
        if (std::optional<DosFolder> folder = currentFolder(*drive, drives_.currentLetter())) {
            drive->currentDirectory = folder->hostNames;
        }
    }

    outputLimit_ = outputLimit;
    passedLimit_ = false;
    lastCopyCommit_ = CommitOutcome::NotWritten;
    auto outcome = [this](bool succeeded) {
        if (passedLimit_) {
            return CommandOutcome::OverLimit;
        }
        return succeeded ? CommandOutcome::Done : CommandOutcome::Refused;
    };

    if (command.name.size() == 2 && command.name[1] == ':' && command.arguments.empty() &&
        !command.outputTarget) {
        return outcome(changeDrive(command));
    }

    ConsoleSink consoleSink(console_);
    std::unique_ptr<FileWriter> redirection;
    std::filesystem::path redirectionPath;
    std::unique_ptr<FileSink> fileSink;
    if (command.outputTarget) {
        std::optional<TargetFile> target = targetFile(*command.outputTarget);
        if (!target) {
            return CommandOutcome::Refused;
        }
        redirection = target->volume->replaceFile(target->folder, target->hostName,
                                                  target->shownPath.string());
        redirectionPath = target->shownPath;
        bool opened = redirection->open();
        if (opened && command.appendOutput) {
            // The old text is read through the volume too: a link that leaves the drive is no
            // file of ours to append to.
            const std::unique_ptr<FileReader> old =
                target->volume->openForReading(target->folder, target->hostName);
            opened = !old || redirection->appendFrom(*old);
        }
        if (!opened) {
            say(writeFailureMessage(redirection->errorCode()));
            failedRedirection_ = FailedRedirection{target->shownPath, redirection->errorDetail()};
            return CommandOutcome::Refused;
        }
        fileSink = std::make_unique<FileSink>(*redirection);
    }
    OutputSink& output = fileSink ? static_cast<OutputSink&>(*fileSink) : consoleSink;

    bool succeeded = false;
    const auto entry = std::find_if(
        std::begin(kCommands), std::end(kCommands),
        [&command](const CommandEntry& candidate) { return candidate.name == command.name; });
    if (entry != std::end(kCommands)) {
        succeeded = (this->*(entry->handler))(command, output);
    } else if (command.name.empty()) {
        succeeded = true;
    } else {
        say(messages::kBadCommand);
    }

    if (redirection) {
        // A listing file is scratch: it need not survive a power cut, only be whole.
        if (!isWritten(redirection->commit(false))) {
            say(writeFailureMessage(redirection->errorCode()));
            failedRedirection_ = FailedRedirection{redirectionPath, redirection->errorDetail()};
            return CommandOutcome::Refused;
        }
        if (failedRedirection_ && failedRedirection_->hostPath == redirectionPath) {
            failedRedirection_.reset();
        }
        // The listing this one replaced is let go only once the next screen is out: with its
        // last descriptor the kernel frees the unlinked file's pages, some milliseconds for a
        // folder of 100,000 entries, which the step into the next folder need not wait for.
        // One is kept at most: listings that follow each other with no key wait between (a
        // switch to drive C) let the older go at once.
        if (writtenRedirection_) {
            replacedListing_->pinned = std::move(writtenRedirection_->pinned);
            if (!replacedListing_->queued) {
                replacedListing_->queued = true;
                console_.onceShown([slot = replacedListing_] {
                    slot->pinned.reset();
                    slot->queued = false;
                });
            }
        }
        writtenRedirection_ = WrittenRedirection{redirectionPath, *redirection->identity(),
                                                 redirection->keepWritten()};
    }
    return outcome(succeeded);
}

bool CommandShell::changeDrive(const CommandLine& command) {
    const char letter = command.name[0];
    const Drive* drive = drives_.drive(letter);
    if (drive == nullptr || !currentFolder(*drive, letter)) {
        say(messages::kInvalidDrive);
        return false;
    }
    drives_.setCurrentLetter(letter);
    return true;
}

std::optional<CommandShell::TargetFile> CommandShell::targetFile(std::string_view dosPath) {
    const ResolvedPath resolved = resolveDosPath(drives_, dosPath);
    if (resolved.outcome == PathOutcome::NoDrive) {
        say(messages::kInvalidDrive);
        return std::nullopt;
    }
    if (resolved.outcome == PathOutcome::NoPath) {
        say(messages::kPathNotFound);
        return std::nullopt;
    }
    if (!resolved.leafName || (resolved.leaf && resolved.leaf->facts.kind == EntryKind::Folder)) {
        say(messages::kFileCreationError);
        return std::nullopt;
    }
    // An existing file keeps its own host name, whatever case or alias named it.
    std::string hostName;
    if (resolved.leaf) {
        hostName = resolved.leaf->hostName;
    } else if (isShortName(*resolved.leafName)) {
        hostName = upperAscii(*resolved.leafName);
    } else {
        say(messages::kFileCreationError);
        return std::nullopt;
    }
    std::filesystem::path shownPath = resolved.folder.hostPath() / hostName;
    return TargetFile{resolved.folder.volume, resolved.folder.here(), std::move(hostName),
                      std::move(shownPath)};
}

bool CommandShell::runDir(const CommandLine& command, OutputSink& output) {
    std::optional<std::string> pathText;
    for (const std::string& word : splitWords(command.arguments)) {
        if (word.front() == '/') {
            say(messages::invalidSwitch(upperAscii(word)));
            return false;
        }
        if (pathText) {
            say(messages::tooManyParameters(upperAscii(word)));
            return false;
        }
        pathText = word;
    }

    ResolvedPath resolved = resolveDosPath(drives_, pathText.value_or(""));
    if (resolved.outcome == PathOutcome::NoDrive) {
        say(messages::kInvalidDrive);
        return false;
    }
    DosFolder& folder = resolved.folder;
    if (resolved.outcome == PathOutcome::Found && resolved.leaf &&
        resolved.leaf->facts.kind == EntryKind::Folder) {
        if (std::optional<FolderHandle> opened =
                folder.volume->openFolder(folder.here(), resolved.leaf->hostName)) {
            folder.enter(*resolved.leaf, std::move(*opened));
            resolved.leafName.reset();
            resolved.leaf.reset();
        } else {
            resolved.leaf.reset();
        }
    }

    output.line(volumeLine(folder.driveLetter, folder.volume->label()));
    output.line(directoryLine(folder.dosText()));
    output.line("");

    if (resolved.outcome == PathOutcome::NoPath || (resolved.leafName && !resolved.leaf)) {
        say(messages::kFileNotFound);
        return false;
    }
    if (resolved.leaf) {
        // A path naming one file lists just that file.
        const FoundEntry& file = *resolved.leaf;
        LocalTimes times(folder.volume->timesAreLocal());
        output.line(entryLine({file.dosName, false, file.facts.size, file.facts.modified}, times));
        output.line(fileCountLine(1, file.facts.size));
        const std::uint64_t freeBytes = folder.volume->freeBytes(folder.here());
        output.line(freeSpaceLine(freeBytes));
        return true;
    }
    return listFolder(folder, output);
}

bool CommandShell::listFolder(const DosFolder& folder, OutputSink& output) {
    Volume& volume = *folder.volume;
    const std::optional<std::time_t> folderTime = volume.folderTime(folder.here());
    if (!folderTime) {
        say(messages::kFileNotFound);
        return false;
    }

    // Each line goes out as soon as it is known: a huge folder's listing is never held whole.
    std::uint64_t count = 0;
    std::uint64_t totalBytes = 0;
    bool selfEntriesListed = folder.isRoot();
    LocalTimes times(volume.timesAreLocal());
    const auto listSelfEntries = [&]() {
        if (!selfEntriesListed) {
            for (const char* self : {".", ".."}) {
                output.line(entryLine({self, true, 0, *folderTime}, times));
                ++count;
            }
            selfEntriesListed = true;
        }
    };
    const bool read = volume.list(folder.here(), [&](const VolumeEntry& entry) {
        listSelfEntries();
        const bool isFolder = entry.facts.kind == EntryKind::Folder;
        output.line(
            entryLine({entry.dosName, isFolder, entry.facts.size, entry.facts.modified}, times));
        ++count;
        totalBytes += entry.facts.size;
    });
    if (!read) {
        say(messages::kFileNotFound);
        return false;
    }
    listSelfEntries();
    const std::uint64_t freeBytes = volume.freeBytes(folder.here());
    output.line(fileCountLine(count, totalBytes));
    output.line(freeSpaceLine(freeBytes));
    return true;
}

bool CommandShell::runCd(const CommandLine& command, OutputSink& output) {
    const std::string& argument = command.arguments;
    // "cd" and "cd d:" show a drive's current folder.
    if (argument.empty() || (argument.size() == 2 && argument[1] == ':')) {
        const char letter = argument.empty() ? drives_.currentLetter() : argument[0];
        const Drive* drive = drives_.drive(letter);
        std::optional<DosFolder> folder =
            drive != nullptr ? currentFolder(*drive, upperAscii(std::string(1, letter))[0])
                             : std::nullopt;
        if (!folder) {
            say(messages::kInvalidDrive);
            return false;
        }
        output.line(folder->dosText());
        return true;
    }

    ResolvedPath resolved = resolveDosPath(drives_, argument);
    if (resolved.outcome == PathOutcome::NoDrive) {
        say(messages::kInvalidDrive);
        return false;
    }
    if (resolved.outcome == PathOutcome::NoPath ||
        (resolved.leafName && (!resolved.leaf || resolved.leaf->facts.kind != EntryKind::Folder))) {
        say(messages::kInvalidDirectory);
        return false;
    }
    DosFolder& folder = resolved.folder;
    if (resolved.leaf) {
        if (!folder.volume->openFolder(folder.here(), resolved.leaf->hostName)) {
            say(messages::kInvalidDirectory);
            return false;
        }
        folder.hostNames.push_back(resolved.leaf->hostName);
    }
    // A cd naming another drive changes that drive's folder, not the current drive.
    drives_.drive(folder.driveLetter)->currentDirectory = std::move(folder.hostNames);
    return true;
}

bool CommandShell::runCopy(const CommandLine& command, OutputSink& output) {
    CopyRequest request = parseCopy(command.arguments);
    if (request.badSwitch) {
        say(messages::invalidSwitch(*request.badSwitch));
        return false;
    }
    if (request.extraParameter) {
        say(messages::tooManyParameters(upperAscii(*request.extraParameter)));
        return false;
    }
    if (request.sources.empty()) {
        say(messages::kRequiredParameterMissing);
        return false;
    }
    if (!request.target) {
        if (request.sources.size() == 1) {
            say(messages::kCannotCopyOntoItself);
            output.line(copiedLine(0));
            return false;
        }
        // "copy a+b" appends to the first source, as DOS does.
        request.target = request.sources.front();
    }

    auto failed = [&](std::string_view message) {
        say(message);
        output.line(copiedLine(0));
        return false;
    };

    struct Source {
        std::string dosText;
        std::unique_ptr<FileReader> reader;
    };
    std::vector<Source> sources;
    for (const std::string& text : request.sources) {
        const ResolvedPath resolved = resolveDosPath(drives_, text);
        if (resolved.outcome == PathOutcome::NoDrive) {
            return failed(messages::kInvalidDrive);
        }
        const std::string notFound = messages::fileNotFound(upperAscii(text));
        if (resolved.outcome == PathOutcome::NoPath || !resolved.leaf ||
            resolved.leaf->facts.kind != EntryKind::File) {
            return failed(notFound);
        }
        std::unique_ptr<FileReader> reader =
            resolved.folder.volume->openForReading(resolved.folder.here(), resolved.leaf->hostName);
        if (!reader) {
            return failed(notFound);
        }
        sources.push_back(
            {entryDosText(resolved.folder, resolved.leaf->dosName), std::move(reader)});
    }

    const std::optional<TargetFile> target = targetFile(*request.target);
    if (!target) {
        output.line(copiedLine(0));
        return false;
    }

    // The old target is touched only by the final rename, once every byte is on disk.
    const std::unique_ptr<FileWriter> writer =
        target->volume->replaceFile(target->folder, target->hostName, target->shownPath.string());
    FileWriter& replacement = *writer;
    if (outputLimit_) {
        replacement.setLimit(*outputLimit_);
    }
    auto targetFailed = [&]() { return failed(writeFailureMessage(replacement.errorCode())); };
    if (!replacement.open()) {
        return targetFailed();
    }
    for (std::size_t index = 0; index < sources.size(); ++index) {
        output.line(sources[index].dosText);
        if (!replacement.appendFrom(*sources[index].reader)) {
            if (replacement.fault() == FileFault::TooLarge) {
                // The caller says what the limit means; nothing was written.
                passedLimit_ = true;
                output.line(copiedLine(0));
                return false;
            }
            if (replacement.fault() == FileFault::Source) {
                return failed(messages::fileNotFound(upperAscii(request.sources[index])));
            }
            return targetFailed();
        }
    }
    lastCopyCommit_ = replacement.commit(true);
    if (!isWritten(lastCopyCommit_)) {
        return targetFailed();
    }
    output.line(copiedLine(1));
    return true;
}

CommandShell::FoundFile CommandShell::findFile(std::string_view dosPath) const {
    FoundFile found;
    const ResolvedPath resolved = resolveDosPath(drives_, dosPath);
    if (resolved.outcome == PathOutcome::NoDrive) {
        const DosPath path = parseDosPath(dosPath);
        const char letter = path.drive.value_or(drives_.currentLetter());
        if (const std::string* refusal = drives_.imageRefusal(letter)) {
            found.reason = std::string(dosPath) + ": " + *refusal;
        } else if (const std::filesystem::path* folder = drives_.unusableFolder(letter)) {
            found.reason = std::string(dosPath) + ": the folder of drive " + letter + ", " +
                           folder->string() + ", is missing or not a folder";
        } else {
            found.reason = std::string(dosPath) + ": no folder behind the drive letter";
        }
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

std::optional<std::vector<std::uint8_t>> CommandShell::readFile(std::string_view dosPath,
                                                                std::size_t mostBytes) const {
    const FoundFile found = findFile(dosPath);
    if (!found.folder) {
        return std::nullopt;
    }
    const std::unique_ptr<FileReader> reader =
        found.volume->openForReading(*found.folder, found.hostName);
    if (!reader) {
        return std::nullopt;
    }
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
        const long got =
            reader->read(reinterpret_cast<char*>(bytes.data()) + filled, bytes.size() - filled);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

Expected<std::unique_ptr<FileReader>> CommandShell::openListing(std::string_view dosPath) const {
    auto missing = [](std::string why) -> Expected<std::unique_ptr<FileReader>> {
        return PlatformFailure{std::string(messages::kFileNotFound), std::move(why)};
    };
    const FoundFile found = findFile(dosPath);
    // A listing that could not be written says why, whether or not an older one is there.
    if (failedRedirection_ && !found.shownPath.empty() &&
        failedRedirection_->hostPath == found.shownPath) {
        return missing("the last listing could not be written: " + failedRedirection_->reason);
    }
    if (!found.folder) {
        return missing(found.reason);
    }
    int errorCode = 0;
    std::unique_ptr<FileReader> reader =
        found.volume->openForReading(*found.folder, found.hostName, &errorCode);
    if (!reader) {
        return missing(found.shownPath.string() + ": " + std::strerror(errorCode));
    }
    if (!writtenRedirection_ || writtenRedirection_->hostPath != found.shownPath ||
        !(writtenRedirection_->identity == reader->identity())) {
        return missing(found.shownPath.string() +
                       ": not the listing just written (another file stands in its place)");
    }
    return reader;
}

std::string CommandShell::describeFile(std::string_view dosPath) const {
    const FoundFile found = findFile(dosPath);
    return found.folder ? found.shownPath.string() : found.reason;
}

}  // namespace tavro
