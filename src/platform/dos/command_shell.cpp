#include "platform/dos/command_shell.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/messages.hpp"
#include "platform/dos/command_line.hpp"
#include "platform/dos/dir_listing.hpp"
#include "platform/dos/dos_path.hpp"
#include "platform/dos/output_sink.hpp"
#include "platform/host/folder_listing.hpp"
#include "platform/host/host_files.hpp"
#include "platform/host/host_folder.hpp"
#include "platform/host/short_names.hpp"

namespace tavro {

namespace {

// The longest line the DOS interpreter takes.
constexpr std::size_t kMaxCommandLine = 124;

std::string copiedLine(int count) {
    std::string line = std::to_string(count);
    line.insert(0, 9 - line.size(), ' ');
    line += messages::kFilesCopiedSuffix;
    return line;
}

std::string joined(std::string_view first, std::string_view second) {
    std::string text(first);
    text += second;
    return text;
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
    std::unique_ptr<FileReplacement> redirection;
    std::unique_ptr<FileSink> fileSink;
    if (command.outputTarget) {
        std::optional<TargetFile> target = targetFile(*command.outputTarget);
        if (!target) {
            return CommandOutcome::Refused;
        }
        redirection =
            std::make_unique<FileReplacement>(target->folder, target->hostName, target->shownPath);
        bool opened = redirection->open();
        if (opened && command.appendOutput) {
            // The old text is read through the walk too: a link that leaves the drive is no
            // file of ours to append to.
            const Descriptor old = openFileForReading(target->folder, target->hostName);
            opened = !old || redirection->appendFrom(old.get());
        }
        if (!opened) {
            say(isNoSpaceError(redirection->errorCode()) ? messages::kInsufficientDiskSpace
                                                         : messages::kFileCreationError);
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
        if (!redirection->commit(false)) {
            say(isNoSpaceError(redirection->errorCode()) ? messages::kInsufficientDiskSpace
                                                         : messages::kFileCreationError);
            failedRedirection_ =
                FailedRedirection{redirection->target(), redirection->errorDetail()};
            return CommandOutcome::Refused;
        }
        if (failedRedirection_ && failedRedirection_->hostPath == redirection->target()) {
            failedRedirection_.reset();
        }
        writtenRedirection_ = WrittenRedirection{redirection->target(), *redirection->identity(),
                                                 redirection->takeWritten()};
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
        hostName = resolved.leaf->name.hostName;
    } else if (isShortName(*resolved.leafName)) {
        hostName = upperAscii(*resolved.leafName);
    } else {
        say(messages::kFileCreationError);
        return std::nullopt;
    }
    std::filesystem::path shownPath = resolved.folder.hostPath() / hostName;
    return TargetFile{resolved.folder.here(), std::move(hostName), std::move(shownPath)};
}

bool CommandShell::runDir(const CommandLine& command, OutputSink& output) {
    std::optional<std::string> pathText;
    for (const std::string& word : splitWords(command.arguments)) {
        if (word.front() == '/') {
            say(joined(messages::kInvalidSwitch, upperAscii(word)));
            return false;
        }
        if (pathText) {
            say(joined(messages::kTooManyParameters, upperAscii(word)));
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
        if (std::optional<HostFolder> opened =
                openFolder(folder.here(), resolved.leaf->name.hostName)) {
            folder.enter(resolved.leaf->name, std::move(*opened));
            resolved.leafName.reset();
            resolved.leaf.reset();
        } else {
            resolved.leaf.reset();
        }
    }

    output.line(volumeLine(folder.driveLetter));
    output.line(directoryLine(folder.dosText()));
    output.line("");

    if (resolved.outcome == PathOutcome::NoPath || (resolved.leafName && !resolved.leaf)) {
        say(messages::kFileNotFound);
        return false;
    }
    if (resolved.leaf) {
        // A path naming one file lists just that file.
        const FoundEntry& file = *resolved.leaf;
        output.line(entryLine({file.name.dosName, false, file.facts.size, file.facts.modified}));
        output.line(fileCountLine(1, file.facts.size));
        struct statvfs volume {};
        const std::uint64_t freeBytes =
            ::fstatvfs(folder.here().descriptor(), &volume) == 0
                ? static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize
                : 0;
        output.line(freeSpaceLine(freeBytes));
        return true;
    }
    return listFolder(folder, output);
}

bool CommandShell::listFolder(const DosFolder& folder, OutputSink& output) {
    const int descriptor = folder.here().descriptor();
    struct stat own {};
    if (::fstat(descriptor, &own) != 0) {
        say(messages::kFileNotFound);
        return false;
    }

    // Each line goes out as soon as it is known: a huge folder's listing is never held whole.
    std::uint64_t count = 0;
    std::uint64_t totalBytes = 0;
    bool selfEntriesListed = folder.isRoot();
    const auto listSelfEntries = [&]() {
        if (!selfEntriesListed) {
            for (const char* self : {".", ".."}) {
                output.line(entryLine({self, true, 0, own.st_mtime}));
                ++count;
            }
            selfEntriesListed = true;
        }
    };
    const bool read = listFolderEntries(folder.here(), [&](const ListedEntry& entry) {
        listSelfEntries();
        const bool isFolder = entry.facts.kind == EntryKind::Folder;
        output.line(entryLine({entry.dosName, isFolder, entry.facts.size, entry.facts.modified}));
        ++count;
        totalBytes += entry.facts.size;
    });
    if (!read) {
        say(messages::kFileNotFound);
        return false;
    }
    listSelfEntries();
    struct statvfs volume {};
    const std::uint64_t freeBytes =
        ::fstatvfs(descriptor, &volume) == 0
            ? static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize
            : 0;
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
        if (!openFolder(folder.here(), resolved.leaf->name.hostName)) {
            say(messages::kInvalidDirectory);
            return false;
        }
        folder.hostNames.push_back(resolved.leaf->name.hostName);
    }
    // A cd naming another drive changes that drive's folder, not the current drive.
    drives_.drive(folder.driveLetter)->currentDirectory = std::move(folder.hostNames);
    return true;
}

bool CommandShell::runCopy(const CommandLine& command, OutputSink& output) {
    CopyRequest request = parseCopy(command.arguments);
    if (request.badSwitch) {
        say(joined(messages::kInvalidSwitch, *request.badSwitch));
        return false;
    }
    if (request.extraParameter) {
        say(joined(messages::kTooManyParameters, upperAscii(*request.extraParameter)));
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
        Descriptor descriptor;
    };
    std::vector<Source> sources;
    for (const std::string& text : request.sources) {
        const ResolvedPath resolved = resolveDosPath(drives_, text);
        if (resolved.outcome == PathOutcome::NoDrive) {
            return failed(messages::kInvalidDrive);
        }
        const std::string notFound = joined(messages::kFileNotFoundDash, upperAscii(text));
        if (resolved.outcome == PathOutcome::NoPath || !resolved.leaf ||
            resolved.leaf->facts.kind != EntryKind::File) {
            return failed(notFound);
        }
        Descriptor descriptor =
            openFileForReading(resolved.folder.here(), resolved.leaf->name.hostName);
        if (!descriptor) {
            return failed(notFound);
        }
        sources.push_back(
            {entryDosText(resolved.folder, resolved.leaf->name.dosName), std::move(descriptor)});
    }

    const std::optional<TargetFile> target = targetFile(*request.target);
    if (!target) {
        output.line(copiedLine(0));
        return false;
    }

    // The old target is touched only by the final rename, once every byte is on disk.
    FileReplacement replacement(target->folder, target->hostName, target->shownPath);
    if (outputLimit_) {
        replacement.setLimit(*outputLimit_);
    }
    auto targetFailed = [&]() {
        return failed(isNoSpaceError(replacement.errorCode()) ? messages::kInsufficientDiskSpace
                                                              : messages::kFileCreationError);
    };
    if (!replacement.open()) {
        return targetFailed();
    }
    for (std::size_t index = 0; index < sources.size(); ++index) {
        output.line(sources[index].dosText);
        if (!replacement.appendFrom(sources[index].descriptor.get())) {
            if (replacement.fault() == FileFault::TooLarge) {
                // The caller says what the limit means; nothing was written.
                passedLimit_ = true;
                output.line(copiedLine(0));
                return false;
            }
            if (replacement.fault() == FileFault::Source) {
                return failed(
                    joined(messages::kFileNotFoundDash, upperAscii(request.sources[index])));
            }
            return targetFailed();
        }
    }
    if (!replacement.commit(true)) {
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
        if (const std::filesystem::path* folder = drives_.unusableFolder(letter)) {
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
    found.hostName = resolved.leaf ? resolved.leaf->name.hostName : upperAscii(*resolved.leafName);
    found.shownPath = folder / found.hostName;
    if (!resolved.leaf) {
        found.reason = found.shownPath.string() + ": no such file inside the drive";
        return found;
    }
    if (resolved.leaf->facts.kind == EntryKind::Folder) {
        found.reason = found.shownPath.string() + ": is a folder";
        return found;
    }
    found.folder = resolved.folder.here();
    return found;
}

std::optional<std::uint64_t> CommandShell::fileSize(std::string_view dosPath) const {
    const FoundFile found = findFile(dosPath);
    if (!found.folder) {
        return std::nullopt;
    }
    const Descriptor descriptor = openFileForReading(*found.folder, found.hostName);
    struct stat status {};
    if (!descriptor || ::fstat(descriptor.get(), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::optional<std::vector<std::uint8_t>> CommandShell::readFile(std::string_view dosPath,
                                                                std::size_t mostBytes) const {
    const FoundFile found = findFile(dosPath);
    if (!found.folder) {
        return std::nullopt;
    }
    const Descriptor descriptor = openFileForReading(*found.folder, found.hostName);
    if (!descriptor) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(mostBytes);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(descriptor.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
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

Expected<Descriptor> CommandShell::openListing(std::string_view dosPath) const {
    auto missing = [](std::string why) -> Expected<Descriptor> {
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
    Descriptor descriptor = openFileForReading(*found.folder, found.hostName, &errorCode);
    if (!descriptor) {
        return missing(found.shownPath.string() + ": " + std::strerror(errorCode));
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) {
        return missing(found.shownPath.string() + ": " + std::strerror(errno));
    }
    if (!writtenRedirection_ || writtenRedirection_->hostPath != found.shownPath ||
        !(writtenRedirection_->identity == FileIdentity{status.st_dev, status.st_ino})) {
        return missing(found.shownPath.string() +
                       ": not the listing just written (another file stands in its place)");
    }
    return descriptor;
}

std::string CommandShell::describeFile(std::string_view dosPath) const {
    const FoundFile found = findFile(dosPath);
    return found.folder ? found.shownPath.string() : found.reason;
}

}  // namespace tavro
