// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"
#include "platform/host/descriptor.hpp"
#include "platform/host/host_walk.hpp"

namespace tavro {

// What went wrong with which file, for one line on standard error.
struct FileProblem {
    std::string file;
    // One of the texts of messages.hpp.
    std::string_view reason;
    std::string detail;
};

// The input image, opened once: the file compared with the output is the file read.
class ImageInput {
  public:
    // A regular file, or standard input for "-" (a pipe too); a pipe or device named instead
    // is refused without being read, so it cannot stall the program.
    static Expected<ImageInput, FileProblem> open(const std::string& path);

    // The whole file, of at most 256 MiB.
    Expected<std::vector<std::uint8_t>, FileProblem> read() const;

    const struct stat& status() const { return status_; }

  private:
    ImageInput(Descriptor file, const struct stat& status, std::string shown)
        : file_(std::move(file)), status_(status), shown_(std::move(shown)) {}

    Descriptor file_;
    struct stat status_;
    std::string shown_;
};

// The budget beside the Windows folder's SYSTEM\WIN.CNF and SYSTEM\VGALOGO.LGO, found in any
// case of their letters, as DOS would.
Expected<std::uintmax_t, FileProblem> budgetFromWindows(const std::string& windowsFolder);

// Where the picture goes: the output's folder, held open from before the work starts, so that
// a path that cannot be written fails at once.
class PictureTarget {
  public:
    // A regular file, or a link to one, is replaced: the link itself, never followed, so that a
    // link in a shared folder cannot aim the output at another file. A pipe or character device,
    // or a link to one (each link ours, root's or the device's owner's), is written as a stream;
    // so is "-", standard output, and a link through /proc such as /dev/stdout, whatever it
    // leads to: it is a descriptor of ours, never a file to replace. Refused: the input itself
    // (under any name, a hard link too), a folder, a link that leads nowhere, anything else.
    static Expected<PictureTarget, FileProblem> open(const std::string& path,
                                                     const struct stat& input);

    // A file is written beside the output under a temporary name, flushed to disk and renamed
    // over it; on any failure the output stays as it was and nothing is left behind. A stream
    // is opened only now (a pipe waits for its reader) and must be what was looked at.
    Expected<Success, FileProblem> write(std::span<const std::uint8_t> bytes) const;

    bool toStandardOutput() const { return kind_ == Kind::StandardOutput; }

  private:
    enum class Kind { Replaced, Stream, StandardOutput };

    PictureTarget(Kind kind, std::optional<HostFolder> folder, std::string name, std::string shown,
                  const struct stat& stream = {})
        : kind_(kind),
          folder_(std::move(folder)),
          name_(std::move(name)),
          shown_(std::move(shown)),
          stream_(stream) {}

    Expected<Success, FileProblem> writeStream(std::span<const std::uint8_t> bytes) const;

    Kind kind_;
    std::optional<HostFolder> folder_;
    std::string name_;
    std::string shown_;
    // What a stream led to when it was looked at.
    struct stat stream_;
};

}  // namespace tavro
