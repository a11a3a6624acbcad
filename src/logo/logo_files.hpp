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

#include "core/platform_failure.hpp"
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
    // A regular file; a pipe or device named instead is refused without being read, so it
    // cannot stall the program.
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
    // Refuses an output that is `input` itself (under any name, a hard link too) or that exists
    // and is neither a regular file nor a symbolic link. A link is looked at, never followed:
    // the link itself is replaced and its target left alone, so that a link in a shared folder
    // cannot aim the output at another file.
    static Expected<PictureTarget, FileProblem> open(const std::string& path,
                                                     const struct stat& input);

    // Writes `bytes` beside the output under a temporary name, flushes them to disk and renames
    // them over it; on any failure the output stays as it was and nothing is left behind.
    std::optional<FileProblem> replace(std::span<const std::uint8_t> bytes) const;

  private:
    PictureTarget(HostFolder folder, std::string name, std::string shown)
        : folder_(std::move(folder)), name_(std::move(name)), shown_(std::move(shown)) {}

    HostFolder folder_;
    std::string name_;
    std::string shown_;
};

}  // namespace tavro
