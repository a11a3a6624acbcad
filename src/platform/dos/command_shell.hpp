// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_outcome.hpp"
#include "core/expected.hpp"
#include "core/volume.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/checked_listing.hpp"
#include "platform/dos/drive_table.hpp"
#include "platform/dos/listing_read_back.hpp"
#include "platform/dos/shell_commands.hpp"

namespace tavro {

struct CommandContext;
struct CommandLine;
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
    // walk; otherwise why not (not a file inside its drive, or it cannot be read): where, and why.
    Expected<std::vector<std::uint8_t>, std::string> readFile(std::string_view dosPath,
                                                              std::size_t mostBytes) const;

    // The listing file that the last redirection into `dosPath` wrote, opened for reading. It
    // must still be that very file (a file put in its place is not read), and a regular one.
    // Otherwise "File not found" with the reason; also when that redirection failed. Its end
    // is a failure when the bytes read were not those written.
    Expected<std::unique_ptr<CheckedListingReader>> openListing(std::string_view dosPath) const;

    // Where a DOS file path lies on the host, for messages, or why it cannot be said.
    std::string describeFile(std::string_view dosPath) const;

    // How far the last command's copy got in putting its file in place: NotWritten when the
    // command made no copy or stopped before its commit.
    CommitOutcome lastCopyCommit() const { return lastCopyCommit_; }

    // What went wrong on the host in the last command, for standard error: the message the
    // console showed (none for a copy written all the same, whose later step failed), and where
    // and why. Nothing when the command did what it was asked or was refused for DOS's own
    // reasons (a bad switch, too many parameters).
    const std::optional<PlatformFailure>& lastHostFailure() const { return lastHostFailure_; }
    // Each drive change refused for the host's reason (a named folder that cannot be opened), in
    // order and without repeats, for standard error at the end: the next screen soon covers it.
    const std::vector<PlatformFailure>& driveFailures() const { return driveFailures_; }

    const DriveTable& drives() const { return drives_; }

  private:
    // A command's output file, when it has one: the replacement being written and its path.
    struct Redirection {
        std::unique_ptr<DigestingWriter> writer;
        std::filesystem::path hostPath;
        char driveLetter = 'C';
    };
    // A file to be read, found in its folder.
    struct FoundFile {
        Volume* volume = nullptr;
        FolderHandle folder;
        std::uint64_t size = 0;
        std::string hostName;
        std::filesystem::path shownPath;
    };
    // Why not: where and why, and where the file would be once its folder was found.
    struct MissingFile {
        std::string reason;
        std::filesystem::path shownPath;
    };

    void keepCurrentFolder();
    bool changeDrive(const CommandLine& command);
    // The redirection's file opened (no writer when the command has none), or Refused after the
    // console got the reason.
    Unless<Redirection> openRedirection(const CommandLine& command);
    bool dispatch(CommandContext& context, const CommandLine& command, OutputSink& output);
    // Puts the listing in place; false after the console got the reason. A listing written
    // whose old file's clusters could not be freed ends the program with the reason: the image
    // takes no write after it.
    Expected<bool> closeRedirection(Redirection& redirection);
    // A listing that could not be written: the console, the read-back and the error report
    // each get the reason.
    void refuseListing(const std::filesystem::path& hostPath, const WriteFailure& failure);
    Expected<FoundFile, MissingFile> findFile(std::string_view dosPath) const;
    void say(std::string_view message);

    DriveTable drives_;
    Console& console_;
    ListingReadBack listings_;
    CommitOutcome lastCopyCommit_ = CommitOutcome::NotWritten;
    std::optional<PlatformFailure> lastHostFailure_;
    std::vector<PlatformFailure> driveFailures_;
};

}  // namespace tavro
