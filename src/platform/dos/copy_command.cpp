// SPDX-License-Identifier: MIT
// copy: sources joined by '+' into one target, which is replaced only once every byte is on
// disk.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "platform/dos/command_line.hpp"
#include "platform/dos/dos_path.hpp"
#include "platform/dos/output_sink.hpp"
#include "platform/dos/shell_commands.hpp"
#include "platform/dos/target_file.hpp"

namespace tavro {

namespace {

// The copy's last line: "        1 file(s) copied".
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

// The request with its target settled; refused after the console (and `output`) got the
// reason.
Unless<CopyRequest> checkedRequest(const CommandContext& context, std::string_view arguments,
                                   OutputSink& output) {
    CopyRequest request = parseCopy(arguments);
    if (request.badSwitch) {
        context.say(messages::invalidSwitch(*request.badSwitch));
        return Refused{};
    }
    if (request.extraParameter) {
        context.say(messages::tooManyParameters(upperAscii(*request.extraParameter)));
        return Refused{};
    }
    if (request.sources.empty()) {
        context.say(messages::kRequiredParameterMissing);
        return Refused{};
    }
    if (!request.target) {
        if (request.sources.size() == 1) {
            context.say(messages::kCannotCopyOntoItself);
            output.line(copiedLine(0));
            return Refused{};
        }
        // "copy a+b" appends to the first source, as DOS does.
        request.target = request.sources.front();
    }
    return request;
}

// A refused copy: its message, then that nothing was copied. `why` is where and why, when the
// host gave the reason.
bool refused(CommandContext& context, OutputSink& output, std::string_view message,
             std::string why = {}) {
    context.say(message);
    output.line(copiedLine(0));
    if (!why.empty()) {
        context.hostFailure = PlatformFailure{std::string(message), std::move(why)};
    }
    return false;
}

struct Source {
    std::string dosText;
    std::unique_ptr<FileReader> reader;
};

// Every source opened before the target is touched; refused once the console has the reason.
Unless<std::vector<Source>> openSources(CommandContext& context, const CopyRequest& request,
                                        OutputSink& output) {
    std::vector<Source> sources;
    for (const std::string& text : request.sources) {
        const ResolvedPath resolved = resolveDosPath(context.drives, text);
        if (resolved.outcome == PathOutcome::NoDrive) {
            refused(context, output, messages::kInvalidDrive, text + ": " + resolved.unreachable);
            return Refused{};
        }
        std::unique_ptr<FileReader> reader;
        // Where and why, for standard error.
        std::string why;
        const std::filesystem::path folder = resolved.folder.hostPath();
        if (resolved.outcome == PathOutcome::NoPath) {
            why = text + ": a folder on the way is missing below " + folder.string();
        } else if (!resolved.leaf) {
            why = (folder / resolved.leafName.value_or("")).string() +
                  ": no such file inside the drive";
        } else if (resolved.leaf->facts.kind != EntryKind::File) {
            why = (folder / resolved.leaf->hostName).string() + ": is a folder";
        } else {
            Expected<std::unique_ptr<FileReader>, SystemError> opened =
                resolved.folder.volume->openForReading(resolved.folder.here(),
                                                       resolved.leaf->hostName);
            if (opened) {
                reader = std::move(*opened);
            } else {
                why = (folder / resolved.leaf->hostName).string() + ": " +
                      std::strerror(opened.failure().code);
            }
        }
        if (!reader) {
            refused(context, output, messages::fileNotFound(upperAscii(text)), std::move(why));
            return Refused{};
        }
        sources.push_back(
            {entryDosText(resolved.folder, resolved.leaf->dosName), std::move(reader)});
    }
    return sources;
}

// The sources one after the other into a replacement of the target; the old target is touched
// only by the final rename, once every byte is on disk.
bool writeTarget(CommandContext& context, const CopyRequest& request, std::vector<Source>& sources,
                 const TargetFile& target, OutputSink& output) {
    const std::unique_ptr<FileWriter> writer =
        target.volume->replaceFile(target.folder, target.hostName, target.shownPath.string());
    FileWriter& replacement = *writer;
    if (context.outputLimit) {
        replacement.setLimit(*context.outputLimit);
    }
    const auto targetFailed = [&](const WriteFailure& failure) {
        return refused(context, output, writeFailureMessage(failure.errorCode), failure.detail);
    };
    if (const WriteStatus opened = replacement.open(); !opened) {
        return targetFailed(opened.failure());
    }
    for (std::size_t index = 0; index < sources.size(); ++index) {
        output.line(sources[index].dosText);
        const WriteStatus appended = replacement.appendFrom(*sources[index].reader);
        if (!appended) {
            const WriteFailure& failure = appended.failure();
            if (failure.fault == FileFault::TooLarge) {
                // The caller says what the limit means; nothing was written.
                context.passedLimit = true;
                output.line(copiedLine(0));
                return false;
            }
            if (failure.fault == FileFault::Source) {
                return refused(context, output,
                               messages::fileNotFound(upperAscii(request.sources[index])),
                               failure.detail);
            }
            return targetFailed(failure);
        }
    }
    const CommitStatus committed = replacement.commit(true);
    context.copyCommit = outcomeOf(committed);
    if (!isWritten(context.copyCommit)) {
        return targetFailed(committed.failure().failure);
    }
    output.line(copiedLine(1));
    // Written all the same, but a later step failed: a flush, or freeing the old file's space.
    if (!committed) {
        context.hostFailure = PlatformFailure{"", committed.failure().failure.detail};
    }
    return true;
}

}  // namespace

bool runCopy(CommandContext& context, const CommandLine& command, OutputSink& output) {
    const Unless<CopyRequest> request = checkedRequest(context, command.arguments, output);
    if (!request) {
        return false;
    }
    Unless<std::vector<Source>> sources = openSources(context, *request, output);
    if (!sources) {
        return false;
    }
    const Expected<TargetFile> target = targetFile(context.drives, *request->target);
    if (!target) {
        return refused(context, output, target.failure().message, target.failure().hostDetail);
    }
    return writeTarget(context, *request, *sources, *target, output);
}

}  // namespace tavro
