// SPDX-License-Identifier: MIT
#include "actions/startup_file_builder.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/colours.hpp"
#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "picture/bitmap.hpp"
#include "picture/startup_picture.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/dos_path.hpp"
#include "screens/info_page.hpp"
#include "screens/quit_prompt.hpp"

namespace tavro {

namespace {

struct Sources {
    std::string windowsConfiguration;
    std::string logoCode;
    std::string picture;
};

Sources sourcesOf(const ProgramState& state) {
    return Sources{
        .windowsConfiguration = dos_names::windowsConfiguration(state.windowsDrive),
        .logoCode = dos_names::logoCode(state.windowsDrive),
        .picture = state.currentPath + state.chosenPicture,
    };
}

// The size WIN2.COM would have, when all three sources can be measured. When one cannot, the
// copy itself reports it.
std::optional<std::uintmax_t> joinedSize(const CommandShell& shell, const Sources& sources) {
    std::uintmax_t total = 0;
    for (const std::string* source :
         {&sources.windowsConfiguration, &sources.logoCode, &sources.picture}) {
        const std::optional<std::uint64_t> size = shell.fileSize(*source);
        if (!size) {
            return std::nullopt;
        }
        total += *size;
    }
    return total;
}

// `reported` is what standard error gets: the copy's own message with the host's reason, or the
// refusal before it.
Ending notWritten(ProgramState& state, Console& console, std::optional<PlatformFailure> reported,
                  std::string_view why = messages::kStartFileNotWritten,
                  bool oldSpaceKept = false) {
    console.writeLine(why);
    if (oldSpaceKept) {
        console.writeLine(messages::kStartFileOldSpaceKept);
        console.writeLine(messages::kStartFileOldSpaceRemedy);
    }
    Ending ending = quitPrompt(state, console);
    ending.exitStatus = 1;
    ending.reported = std::move(reported);
    return ending;
}

// Why the chosen picture is no start-up picture that the VGA logo code shows. Success when it is
// one, or when its files cannot be read here: the copy then says what went wrong.
Expected<Success, std::string> checkPicture(const CommandShell& shell, const ProgramState& state) {
    const Sources sources = sourcesOf(state);
    // A picture larger than the start file is refused before this matters.
    const Expected<std::vector<std::uint8_t>, std::string> bytes =
        shell.readFile(sources.picture, kLargestStartFile + 1);
    const std::optional<std::uint64_t> configSize = shell.fileSize(sources.windowsConfiguration);
    const std::optional<std::uint64_t> logoCodeSize = shell.fileSize(sources.logoCode);
    if (!bytes || !configSize || !logoCodeSize) {
        return Success{};
    }
    return checkStartupPicture(decodeBitmap(*bytes), bytes->size(),
                               startupPictureBudget(*configSize, *logoCodeSize));
}

void startScreen(Console& console) {
    console.setColors(colours::kBlack, colours::kBlack);
    console.clearScreen();
    console.setColors(colours::kPageText, colours::kPageBackground);
    console.writeLine(messages::kCreatingFile);
    // Whatever the interpreter prints while it copies stands below the title.
    console.moveTo(14, 1);
}

bool oldSpaceLeft(CommitOutcome commit) {
    return commit == CommitOutcome::WrittenOldSpaceKept ||
           commit == CommitOutcome::WrittenNotFlushed;
}

// The closing screen once WIN2.COM is written: how to start Windows, then what to expect of the
// picture and what the write left behind.
void writtenScreen(const ProgramState& state, Console& console,
                   const Expected<Success, std::string>& picture, CommitOutcome commit) {
    console.clearScreen();
    console.setColors(colours::kPageText, colours::kPageBackground);
    console.writeLine(messages::kRunWithStartFile);
    console.writeLine(messages::kRunNot);
    console.writeLine(messages::kRunNotWinCom);
    if (!picture) {
        // The copy is what the user chose, so it was written; the note says what to expect.
        console.setColors(colours::kWarning, colours::kPageBackground);
        console.moveTo(5, 1);
        console.write(messages::notAStartupPicture(state.chosenPicture));
        console.moveTo(6, 1);
        console.write(picture.failure());
        console.setColors(colours::kPageText, colours::kPageBackground);
    }
    // Written all the same; rows 8 and 9 say what was left behind.
    if (oldSpaceLeft(commit)) {
        console.setColors(colours::kWarning, colours::kPageBackground);
        console.moveTo(8, 1);
        if (commit == CommitOutcome::WrittenOldSpaceKept) {
            console.write(messages::kStartFileOldSpaceKept);
            console.moveTo(9, 1);
            console.write(messages::kStartFileOldSpaceRemedy);
        } else {
            console.write(messages::kStartFileNotFlushed);
        }
        console.setColors(colours::kPageText, colours::kPageBackground);
    }
}

// What standard error gets after a write that left something behind, with the host's reason.
std::optional<PlatformFailure> leftBehindReport(CommitOutcome commit,
                                                const std::optional<PlatformFailure>& hostFailure) {
    if (!hostFailure || !oldSpaceLeft(commit)) {
        return std::nullopt;
    }
    return PlatformFailure{commit == CommitOutcome::WrittenOldSpaceKept
                               ? std::string(messages::kStartFileOldSpaceKeptReport)
                               : std::string(messages::kStartFileNotFlushedReport),
                           hostFailure->hostDetail};
}

}  // namespace

std::string startupCopyCommand(const ProgramState& state) {
    const Sources sources = sourcesOf(state);
    return "copy /b " + sources.windowsConfiguration + " + " + sources.logoCode + " + " +
           sources.picture + " " + dos_names::startFile(state.windowsDrive);
}

Ending build(ProgramState& state, Services& services) {
    Console& console = services.console;
    startScreen(console);

    // The picture's path comes from the listing: only what a DOS path holds may go into the
    // command line, so that a forged listing cannot add a redirection or another source.
    const std::string picturePath = sourcesOf(state).picture;
    if (!isDosPathText(picturePath)) {
        return Ending::failed(PlatformFailure{std::string(messages::kFileNotFound),
                                              messages::pictureNotDosPath(picturePath)});
    }

    const std::optional<std::uintmax_t> size = joinedSize(services.shell, sourcesOf(state));
    if (size && *size > kLargestStartFile) {
        const std::string tooLarge = messages::startFileTooLarge(*size, kLargestStartFile);
        console.writeLine(tooLarge);
        return notWritten(state, console, PlatformFailure{tooLarge, ""});
    }

    const Expected<Success, std::string> picture = checkPicture(services.shell, state);

    // The sizes were looked at before; the copy itself holds to the limit, on the bytes it
    // really copies.
    Expected<CommandOutcome> copied =
        services.shell.run(startupCopyCommand(state), kLargestStartFile);
    if (!copied) {
        return Ending::failed(copied.failure());
    }
    if (*copied == CommandOutcome::OverLimit) {
        // The same screen as a refusal before the copy: the copy's own lines would push the
        // message under the prompt.
        startScreen(console);
        const std::string overLimit = messages::startFileOverLimit(kLargestStartFile);
        console.writeLine(overLimit);
        return notWritten(state, console, PlatformFailure{overLimit, ""});
    }
    const CommitOutcome commit = services.shell.lastCopyCommit();
    const std::optional<PlatformFailure>& hostFailure = services.shell.lastHostFailure();
    if (*copied == CommandOutcome::Refused) {
        // The interpreter's own message stays on the screen above ours.
        return notWritten(state, console, hostFailure,
                          mayNotBeOnDisk(commit) ? messages::kStartFileMaybeNotOnDisk
                                                 : messages::kStartFileNotWritten,
                          commit == CommitOutcome::MaybeNotOnDiskOldSpaceKept);
    }

    infoPage(state, console);
    writtenScreen(state, console, picture, commit);
    Ending ending = quitPrompt(state, console);
    if (std::optional<PlatformFailure> report = leftBehindReport(commit, hostFailure)) {
        ending.reported = std::move(report);
    }
    return ending;
}

}  // namespace tavro
