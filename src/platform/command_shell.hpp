#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.hpp"
#include "platform/drive_table.hpp"
#include "platform/platform_failure.hpp"

namespace tavro {

struct CommandLine;
struct DosFolder;
class OutputSink;

// The program's own DOS command interpreter: dir (with > redirection), cd, drive changes and
// copy /b over the drive table. It never hands anything to a host shell.
class CommandShell {
  public:
    CommandShell(DriveTable drives, Console& console);

    // Runs one command line. The value says whether the command did what it was asked; its
    // messages went to the console at the cursor. A failure ends the program (a line over 124
    // characters: "Illegal function call").
    Expected<bool> run(std::string_view commandLine);

    // Where a DOS file path such as "c:\files.dat" lies on the host, when the file exists inside
    // its drive. For the listing file: if the last redirection to that file failed, there is no
    // fresh listing and this gives nullopt with the reason in `reason`.
    std::optional<std::filesystem::path> locateFile(std::string_view dosPath,
                                                    std::string* reason = nullptr) const;

    const DriveTable& drives() const { return drives_; }

  private:
    struct FailedRedirection {
        std::filesystem::path hostPath;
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
    std::optional<std::filesystem::path> targetFile(std::string_view dosPath);
    void say(std::string_view message);

    DriveTable drives_;
    Console& console_;
    // The last redirection target whose writing failed: it holds no fresh listing.
    std::optional<FailedRedirection> failedRedirection_;
};

}  // namespace tavro
