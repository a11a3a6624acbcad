// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/expected.hpp"
#include "core/volume.hpp"
#include "platform/console/console.hpp"
#include "platform/dos/drive_table.hpp"

namespace tavro {

struct CommandLine;
class OutputSink;

// What a command of the interpreter reads and changes while it runs.
// A command, or a step of one, that was refused: the console already has the reason.
struct Refused {};
template <typename T>
using Unless = Expected<T, Refused>;

struct CommandContext {
    DriveTable& drives;
    Console& console;
    // A copy's output stops before it passes this many bytes.
    std::optional<std::uint64_t> outputLimit;
    // A copy stopped at `outputLimit`; nothing was written.
    bool passedLimit = false;
    // How far a copy got in putting its file in place.
    CommitOutcome copyCommit = CommitOutcome::NotWritten;
    // What went wrong on the host, for standard error: the message the console showed (none for
    // a copy written all the same), and where and why.
    std::optional<PlatformFailure> hostFailure{};

    void say(std::string_view message) const { console.writeLine(message); }
};

// The interpreter's commands, one file each. Each says whether it did what it was asked; its
// messages went to the console, its listing lines to `output`.
bool runDir(CommandContext& context, const CommandLine& command, OutputSink& output);
bool runCd(CommandContext& context, const CommandLine& command, OutputSink& output);
bool runCopy(CommandContext& context, const CommandLine& command, OutputSink& output);

}  // namespace tavro
