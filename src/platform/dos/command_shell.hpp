#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform_failure.hpp"
#include "core/volume.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/drive_table.hpp"

namespace tavro {

struct CommandLine;
struct DosFolder;
class OutputSink;

// The program's own DOS command interpreter: dir (with > redirection), cd, drive changes and
// copy /b over the drive table. It never hands anything to a host shell.
class CommandShell {
  public:
    CommandShell(DriveTable drives, Console& console);

    // Runs one command line. The value says what the command did; its messages went to the
    // console at the cursor. A failure ends the program (a line over 124 characters: "Illegal
    // function call"). A copy's output stops before it passes `outputLimit` bytes, whatever the
    // sources' sizes said when they were looked at (OverLimit; nothing is written).
    Expected<CommandOutcome> run(std::string_view commandLine,
                                 std::optional<std::uint64_t> outputLimit = std::nullopt);

    // The size of the regular file a full DOS path names, measured on the opened file; nullopt
    // when it is not a file inside its drive.
    std::optional<std::uint64_t> fileSize(std::string_view dosPath) const;

    // The first `mostBytes` bytes of the regular file a full DOS path names, read through the
    // walk; nullopt when it is not a file inside its drive or cannot be read.
    std::optional<std::vector<std::uint8_t>> readFile(std::string_view dosPath,
                                                      std::size_t mostBytes) const;

    // The listing file that the last redirection into `dosPath` wrote, opened for reading. It
    // must still be that very file (a file put in its place is not read), and a regular one.
    // Otherwise "File not found" with the reason; also when that redirection failed.
    Expected<std::unique_ptr<FileReader>> openListing(std::string_view dosPath) const;

    // Where a DOS file path lies on the host, for messages, or why it cannot be said.
    std::string describeFile(std::string_view dosPath) const;

    // How far the last command's copy got in putting its file in place: NotWritten when the
    // command made no copy or stopped before its commit.
    CommitOutcome lastCopyCommit() const { return lastCopyCommit_; }

    const DriveTable& drives() const { return drives_; }

  private:
    struct FailedRedirection {
        std::filesystem::path hostPath;
        std::string reason;
    };
    struct WrittenRedirection {
        std::filesystem::path hostPath;
        FileIdentity identity;
        // Held, so that no other file can be given the same identity.
        std::shared_ptr<const void> pinned;
    };
    // A file to be written: its folder, held open, and its host name there.
    struct TargetFile {
        Volume* volume;
        FolderHandle folder;
        std::string hostName;
        std::filesystem::path shownPath;
    };
    // A file to be read, found and opened, or why not.
    struct FoundFile {
        Volume* volume = nullptr;
        std::optional<FolderHandle> folder;
        std::uint64_t size = 0;
        std::string hostName;
        std::filesystem::path shownPath;
        std::string reason;
    };
    using Handler = bool (CommandShell::*)(const CommandLine&, OutputSink&);
    struct CommandEntry {
        std::string_view name;
        Handler handler;
    };
    static const CommandEntry kCommands[];

    bool runDir(const CommandLine& command, OutputSink& output);
    bool runCd(const CommandLine& command, OutputSink& output);
    bool runCopy(const CommandLine& command, OutputSink& output);
    bool changeDrive(const CommandLine& command);
    bool listFolder(const DosFolder& folder, OutputSink& output);
    // The host file a new or replaced file named by `dosPath` is written to, or nullopt after
    // the console got the reason.
    std::optional<TargetFile> targetFile(std::string_view dosPath);
    FoundFile findFile(std::string_view dosPath) const;
    void say(std::string_view message);

    DriveTable drives_;
    Console& console_;
    // The last redirection target whose writing failed: it holds no fresh listing.
    std::optional<FailedRedirection> failedRedirection_;
    // The last redirection that was written, and which file it made.
    std::optional<WrittenRedirection> writtenRedirection_;
    // The listing file that the newest one replaced, held until the console has shown the next
    // screen; shared with the work queued there.
    struct ReplacedListing {
        std::shared_ptr<const void> pinned;
        bool queued = false;
    };
    std::shared_ptr<ReplacedListing> replacedListing_ = std::make_shared<ReplacedListing>();
    std::optional<std::uint64_t> outputLimit_;
    bool passedLimit_ = false;
    CommitOutcome lastCopyCommit_ = CommitOutcome::NotWritten;
};

}  // namespace tavro
