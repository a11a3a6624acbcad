// SPDX-License-Identifier: MIT
#include "platform/dos/command_shell.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/messages.hpp"
#include "platform/dos/command_line.hpp"
#include "platform/dos/dos_path.hpp"
#include "platform/dos/output_sink.hpp"
#include "platform/dos/shell_commands.hpp"
#include "platform/dos/target_file.hpp"

namespace tavro {

namespace {

// The longest line the DOS interpreter takes.
constexpr std::size_t kMaxCommandLine = 124;

// A handler returns false when it refuses, which run turns into Refused unless the limit or the
// listing decides first.
struct CommandEntry {
    std::string_view name;
    bool (*handler)(CommandContext&, const CommandLine&, OutputSink&);
};

// The names are in upper case because dispatch compares them exactly with the command word, which
// the parser puts in upper case.
constexpr CommandEntry kCommands[] = {
    {"DIR", &runDir},
    {"CD", &runCd},
    {"CHDIR", &runCd},
    {"COPY", &runCopy},
};

// "d:" alone switches the current drive.
bool isDriveChange(const CommandLine& command) {
    // "c:" with arguments or a redirection is no drive change; it goes on to dispatch, where no
    // entry matches it.
    return command.name.size() == 2 && command.name[1] == ':' && command.arguments.empty() &&
           !command.outputTarget;
}

}  // namespace

CommandShell::CommandShell(DriveTable drives, Console& console)
    : drives_(std::move(drives)), console_(console) {}

void CommandShell::say(std::string_view message) {
    console_.writeLine(message);
}

// A line is checked for length and parsed, then either changes the drive or has its redirection
// opened, its command dispatched and its listing committed, in that order. Ordinary refusals come
// back as outcomes; a PlatformFailure is returned for an overlong line and for a listing whose
// commit kept the old file's space.
Expected<CommandOutcome> CommandShell::run(std::string_view commandLine,
                                           std::optional<std::uint64_t> outputLimit) {
    // What stands on the screen while the command works ("Creating File ....") must be seen.
    console_.flush();
    // A line of 124 characters still runs; one of 125 fails before it is parsed.
    if (commandLine.size() > kMaxCommandLine) {
        return PlatformFailure{std::string(messages::kIllegalFunctionCall),
                               "command line of " + std::to_string(commandLine.size()) +
                                   " characters, more than " + std::to_string(kMaxCommandLine) +
                                   ": " + std::string(commandLine)};
    }
    const CommandLine command = parseCommandLine(commandLine);
    // Done before the command looks at any path, so that a relative one starts from a folder that
    // still exists.
    keepCurrentFolder();
    // Reset here because a drive change or a refused redirection returns before there is a context
    // to take new values from.
    lastCopyCommit_ = CommitOutcome::NotWritten;
    lastHostFailure_.reset();
    if (isDriveChange(command)) {
        return changeDrive(command) ? CommandOutcome::Done : CommandOutcome::Refused;
    }

    // Opened before the command runs: when the output file cannot be opened, the command does
    // nothing at all.
    Unless<Redirection> redirection = openRedirection(command);
    if (!redirection) {
        return CommandOutcome::Refused;
    }
    ConsoleSink consoleSink(console_);
    std::optional<FileSink> fileSink;
    if (redirection->writer) {
        fileSink.emplace(*redirection->writer);
    }
    // The cast gives both branches the common type OutputSink&; the two sinks do not convert to
    // each other.
    OutputSink& output = fileSink ? static_cast<OutputSink&>(*fileSink) : consoleSink;

    CommandContext context{drives_, console_, outputLimit};
    const bool succeeded = dispatch(context, command, output);
    // Taken over before the listing is closed, since closeRedirection may put its own host failure
    // in place of the command's.
    lastCopyCommit_ = context.copyCommit;
    lastHostFailure_ = std::move(context.hostFailure);
    // The listing is committed whether or not the command succeeded, so a refused command still
    // replaces the output file with what it wrote until then.
    if (redirection->writer) {
        const Expected<bool> closed = closeRedirection(*redirection);
        if (!closed) {
            return closed.failure();
        }
        if (!*closed) {
            return CommandOutcome::Refused;
        }
    }
    // Looked at before the handler's result, so that passing the limit is reported as OverLimit
    // whatever the handler returned.
    if (context.passedLimit) {
        return CommandOutcome::OverLimit;
    }
    return succeeded ? CommandOutcome::Done : CommandOutcome::Refused;
}

void CommandShell::keepCurrentFolder() {
    // A current folder deleted behind our back falls back to what is left of it.
    if (Drive* drive = drives_.drive(drives_.currentLetter())) {
        if (Expected<DosFolder, std::string> folder =
                currentFolder(*drive, drives_.currentLetter())) {
            // Stored only when a folder was found; otherwise the drive keeps the path it had.
            drive->currentDirectory = folder->hostNames;
        }
    }
}

bool CommandShell::changeDrive(const CommandLine& command) {
    const char letter = command.name[0];
    const Drive* drive = drives_.drive(letter);
    // Both a letter without a drive and a drive whose folder cannot be opened end up as a failure
    // here, so one refusal below serves both, and the current letter changes only after the folder
    // was found.
    const Expected<DosFolder, std::string> folder =
        drive != nullptr ? currentFolder(*drive, letter) : drives_.unreachable(letter);
    if (!folder) {
        say(messages::kInvalidDrive);
        // A letter that names no drive is DOS's own refusal; a named one that cannot be opened
        // has the host's reason.
        if (drive != nullptr || drives_.unusableFolder(letter) != nullptr) {
            lastHostFailure_ = PlatformFailure{std::string(messages::kInvalidDrive),
                                               std::string(1, letter) + ": " + folder.failure()};
            // Trying the same drive twice running with the same reason adds one entry, not two.
            if (driveFailures_.empty() ||
                driveFailures_.back().hostDetail != lastHostFailure_->hostDetail) {
                driveFailures_.push_back(*lastHostFailure_);
            }
        }
        return false;
    }
    drives_.setCurrentLetter(letter);
    return true;
}

Unless<CommandShell::Redirection> CommandShell::openRedirection(const CommandLine& command) {
    // An empty Redirection, without a writer, means success with output to the console; Refused is
    // kept for a file that could not be opened.
    if (!command.outputTarget) {
        return Redirection{};
    }
    Expected<TargetFile> target = targetFile(drives_, *command.outputTarget);
    if (!target) {
        say(target.failure().message);
        lastHostFailure_ = target.failure();
        return Refused{};
    }
    // A target without a drive of its own lies on the current one. The letter is kept in upper
    // case for the message closeRedirection may give: "d:list.txt" is reported as D.
    const char letter = parseDosPath(*command.outputTarget).drive.value_or(drives_.currentLetter());
    Redirection redirection{std::make_unique<DigestingWriter>(target->volume->replaceFile(
                                target->folder, target->hostName, target->shownPath.string())),
                            target->shownPath,
                            static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))};
    FileWriter& writer = *redirection.writer;
    WriteStatus opened = writer.open();
    // For ">>" the old text is copied into the replacement first and the command's output follows
    // it. It passes through the digesting writer, so the digest covers the whole file and not just
    // the new part.
    if (opened && command.appendOutput) {
        // The old text is read through the volume too: a link that leaves the drive is no file
        // of ours to append to.
        const Expected<std::unique_ptr<FileReader>, SystemError> old =
            target->volume->openForReading(target->folder, target->hostName);
        // An old file that cannot be opened counts as having no text, so ">>" on a missing file
        // starts a new one. One that opens but then fails to read refuses the redirection through
        // `opened`.
        if (old) {
            opened = writer.appendFrom(**old);
        }
    }
    if (!opened) {
        refuseListing(target->shownPath, opened.failure());
        return Refused{};
    }
    return redirection;
}

bool CommandShell::dispatch(CommandContext& context, const CommandLine& command,
                            OutputSink& output) {
    const auto entry = std::find_if(
        std::begin(kCommands), std::end(kCommands),
        [&command](const CommandEntry& candidate) { return candidate.name == command.name; });
    if (entry != std::end(kCommands)) {
        return entry->handler(context, command, output);
    }
    // A line without a command word is done without a message; any other word not in the table is
    // a bad command.
    if (command.name.empty()) {
        return true;
    }
    say(messages::kBadCommand);
    return false;
}

void CommandShell::refuseListing(const std::filesystem::path& hostPath,
                                 const WriteFailure& failure) {
    // The console gets the short message chosen by the error code; the detail goes to the
    // read-back and the host failure.
    const std::string_view message = writeFailureMessage(failure.errorCode);
    say(message);
    listings_.failed(hostPath, failure.detail);
    lastHostFailure_ = PlatformFailure{std::string(message), failure.detail};
}

Expected<bool> CommandShell::closeRedirection(Redirection& redirection) {
    FileWriter& writer = *redirection.writer;
    // A listing file is scratch: it need not survive a power cut, only be whole.
    const CommitStatus committed = writer.commit(false);
    const CommitOutcome outcome = outcomeOf(committed);
    // WrittenOldSpaceKept passes as written here: the listing is in place, so it is recorded below
    // first and only then reported as a failure.
    if (!isWritten(outcome)) {
        refuseListing(redirection.hostPath, committed.failure().failure);
        return false;
    }
    // Recorded only after the commit, with the file's identity and the digest of its bytes, which
    // a later reading is held to.
    listings_.written(redirection.hostPath, *writer.identity(), writer.keepWritten(),
                      redirection.writer->digest(), console_);
    if (outcome == CommitOutcome::WrittenOldSpaceKept) {
        return PlatformFailure{messages::writeFault(redirection.driveLetter),
                               committed.failure().failure.detail + "; " +
                                   std::string(messages::kListingOldSpaceKept)};
    }
    return true;
}

}  // namespace tavro
