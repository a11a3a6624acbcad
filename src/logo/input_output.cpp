// SPDX-License-Identifier: MIT
#include "logo/input_output.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/dos_names.hpp"
#include "core/messages.hpp"
#include "picture/startup_picture.hpp"
#include "platform/host/descriptor.hpp"
#include "platform/host/host_files.hpp"

namespace tavro {

namespace {

// Larger than any image a 640 x 480 picture is worth making from, smaller than what would
// strain memory.
constexpr std::uintmax_t kLargestInput = 256ULL * 1024 * 1024;

FileProblem problem(const std::filesystem::path& file, std::string_view reason, int errorCode) {
    return FileProblem{file.string(), reason, errorCode == 0 ? "" : std::strerror(errorCode)};
}

bool sameLetters(std::string_view hostName, std::string_view dosName) {
    if (hostName.size() != dosName.size()) {
        return false;
    }
    for (std::size_t at = 0; at < hostName.size(); ++at) {
        if (std::toupper(static_cast<unsigned char>(hostName[at])) != dosName[at]) {
            return false;
        }
    }
    return true;
}

// The entry of `folder` named `dosName` in any case: the name as written if it is there, else
// the first that matches.
std::filesystem::path entryInAnyCase(const std::filesystem::path& folder,
                                     std::string_view dosName) {
    std::error_code error;
    if (std::filesystem::exists(folder / dosName, error)) {
        return folder / dosName;
    }
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (sameLetters(entry->path().filename().native(), dosName)) {
            return entry->path();
        }
    }
    return folder / dosName;
}

// Measured on the file as opened, so that what is measured is what was looked at.
Expected<std::uintmax_t, FileProblem> fileSize(const std::filesystem::path& file) {
    Descriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!opened || ::fstat(opened.get(), &status) != 0) {
        return problem(file, messages::kLogoCannotRead, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return problem(file, messages::kLogoNotRegularFile, 0);
    }
    return static_cast<std::uintmax_t>(status.st_size);
}

// Read from a pipe in pieces of this size, growing by doubling past it.
constexpr std::size_t kStreamChunk = 64 * 1024;

constexpr int kMostLinks = 40;

// Where a link leads, one link at a time: what it ends at, whether a link on the way lies in
// /proc (a descriptor of this process, as /dev/stdout leads to), and whether every link is ours,
// root's or that of the owner of the end.
struct LinkEnd {
    struct stat status {};
    bool throughDescriptors = false;
    bool ownersAgree = true;
};

std::optional<LinkEnd> followLinks(int startFolder, std::string name, const struct stat& link) {
    LinkEnd end;
    std::vector<uid_t> owners{link.st_uid};
    Descriptor held;
    int folder = startFolder;
    for (int turn = 0; turn < kMostLinks; ++turn) {
        struct statfs system {};
        if (::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
            // Its links name descriptors ("pipe:[...]" too): only the kernel follows them.
            end.throughDescriptors = true;
            if (::fstatat(folder, name.c_str(), &end.status, 0) != 0) {
                return std::nullopt;
            }
            return end;
        }
        char text[PATH_MAX];
        const ssize_t length = ::readlinkat(folder, name.c_str(), text, sizeof text);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof text) {
            return std::nullopt;
        }
        const std::string target(text, static_cast<std::size_t>(length));
        const std::size_t slash = target.rfind('/');
        std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
        std::string above = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        if (leaf.empty() || leaf == "." || leaf == "..") {
            above = target;
            leaf = ".";
        }
        // The folders on the way are opened as the kernel finds them.
        Descriptor next(::openat(folder, above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next) {
            return std::nullopt;
        }
        struct stat status {};
        if (::fstatat(next.get(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;
        }
        held = std::move(next);
        folder = held.get();
        name = leaf;
        if (!S_ISLNK(status.st_mode)) {
            end.status = status;
            const uid_t us = ::geteuid();
            for (const uid_t owner : owners) {
                end.ownersAgree =
                    end.ownersAgree && (owner == us || owner == 0 || owner == status.st_uid);
            }
            return end;
        }
        owners.push_back(status.st_uid);
    }
    return std::nullopt;
}

}  // namespace

Expected<ImageInput, FileProblem> ImageInput::open(const std::string& path) {
    const bool standardInput = path == "-";
    const std::string shown = standardInput ? std::string(messages::kLogoStandardInput) : path;
    Descriptor file(standardInput
                        ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                        : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) {
        return problem(shown, messages::kLogoCannotRead, errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return problem(shown, messages::kLogoCannotRead, errno);
    }
    if (!standardInput && !S_ISREG(status.st_mode)) {
        return problem(shown, messages::kLogoNotRegularFile, 0);
    }
    if (S_ISDIR(status.st_mode)) {
        return problem(shown, messages::kLogoIsFolder, 0);
    }
    return ImageInput(std::move(file), status, shown);
}

Expected<std::vector<std::uint8_t>, FileProblem> ImageInput::read() const {
    const bool regular = S_ISREG(status_.st_mode);
    const std::uintmax_t said = regular ? static_cast<std::uintmax_t>(status_.st_size) : 0;
    if (said > kLargestInput) {
        return problem(shown_, messages::kLogoInputTooLarge, 0);
    }
    std::vector<std::uint8_t> bytes;
    // Room for the byte more asked for below, so that a file of the size it said is not copied.
    bytes.reserve(static_cast<std::size_t>(said) + 1);
    bytes.resize(static_cast<std::size_t>(said));
    std::size_t filled = 0;
    for (;;) {
        // One byte more than the size said is asked for, so that a file that grew shows; past
        // that (a file that grew, or a pipe) the room doubles, up to a byte over the limit.
        if (filled == bytes.size()) {
            const std::size_t more = filled == said ? 1 : std::max(filled, kStreamChunk);
            bytes.resize(std::min<std::size_t>(filled + more, kLargestInput + 1));
        }
        const ssize_t got = ::read(file_.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return problem(shown_, messages::kLogoCannotRead, errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
        if (filled > kLargestInput) {
            return problem(shown_, messages::kLogoInputTooLarge, 0);
        }
    }
    bytes.resize(filled);
    return bytes;
}

Expected<std::uintmax_t, FileProblem> budgetFromWindows(const std::string& windowsFolder) {
    const std::filesystem::path system = entryInAnyCase(windowsFolder, "SYSTEM");
    std::uintmax_t sizes[2] = {0, 0};
    const std::string_view names[2] = {"WIN.CNF", "VGALOGO.LGO"};
    for (int file = 0; file < 2; ++file) {
        const Expected<std::uintmax_t, FileProblem> size =
            fileSize(entryInAnyCase(system, names[file]));
        if (!size) {
            return size.failure();
        }
        sizes[file] = *size;
    }
    if (sizes[0] + sizes[1] >= dos_names::kLargestStartFile) {
        return FileProblem{
            windowsFolder, messages::kLogoNoRoomForPicture,
            messages::logoPiecesTakeStartFile(sizes[0], sizes[1], dos_names::kLargestStartFile)};
    }
    return startupPictureBudget(sizes[0], sizes[1]);
}

Expected<PictureTarget, FileProblem> PictureTarget::open(const std::string& path,
                                                         const struct stat& input) {
    if (path == "-") {
        const std::string shown(messages::kLogoStandardOutput);
        struct stat status {};
        if (::fstat(STDOUT_FILENO, &status) != 0) {
            return problem(shown, messages::kLogoCannotWrite, errno);
        }
        if (status.st_dev == input.st_dev && status.st_ino == input.st_ino) {
            return FileProblem{shown, messages::kLogoCannotWrite,
                               std::string(messages::kLogoOutputIsInput)};
        }
        return PictureTarget(Kind::StandardOutput, std::nullopt, {}, shown, status);
    }
    const std::filesystem::path output(path);
    const std::string name = output.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return problem(output, messages::kLogoIsFolder, 0);
    }
    const std::filesystem::path parent =
        output.has_parent_path() ? output.parent_path() : std::filesystem::path(".");
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(parent, error);
    if (error) {
        return problem(output, messages::kLogoCannotWrite, error.value());
    }
    Expected<HostFolder, SystemError> opened = HostFolder::openRoot(folder);
    if (!opened) {
        return problem(output, messages::kLogoCannotWrite, opened.failure().code);
    }
    // Looked at without opening it: opening a pipe would wait for its writer.
    struct stat status {};
    if (::fstatat(opened->descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return PictureTarget(Kind::Replaced, std::move(*opened), name, path);
        }
        return problem(output, messages::kLogoCannotWrite, errno);
    }
    const auto refused = [&path](std::string_view why) {
        return FileProblem{path, messages::kLogoCannotWrite, std::string(why)};
    };
    if (status.st_dev == input.st_dev && status.st_ino == input.st_ino) {
        return refused(messages::kLogoOutputIsInput);
    }
    bool throughDescriptors = false;
    if (S_ISLNK(status.st_mode)) {
        const std::optional<LinkEnd> end = followLinks(opened->descriptor(), name, status);
        if (!end) {
            return refused(messages::kLogoLinkLeadsNowhere);
        }
        throughDescriptors = end->throughDescriptors;
        if (S_ISREG(end->status.st_mode) && !throughDescriptors) {
            return PictureTarget(Kind::Replaced, std::move(*opened), name, path);
        }
        if (!S_ISDIR(end->status.st_mode) && !throughDescriptors && !end->ownersAgree) {
            return refused(messages::kLogoLinkOfAnotherUser);
        }
        status = end->status;
        if (status.st_dev == input.st_dev && status.st_ino == input.st_ino) {
            return refused(messages::kLogoOutputIsInput);
        }
    }
    if (S_ISDIR(status.st_mode)) {
        return problem(output, messages::kLogoIsFolder, 0);
    }
    if (S_ISREG(status.st_mode) && !throughDescriptors) {
        return PictureTarget(Kind::Replaced, std::move(*opened), name, path);
    }
    if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode) && !S_ISREG(status.st_mode)) {
        return refused(messages::kLogoOutputNotRegular);
    }
    return PictureTarget(Kind::Stream, std::move(*opened), name, path, status);
}

Expected<Success, FileProblem> PictureTarget::write(std::span<const std::uint8_t> bytes) const {
    if (kind_ != Kind::Replaced) {
        return writeStream(bytes);
    }
    // The detail names the step and the reason; the file is named at the start of the line.
    const auto cannotWrite = [this](const WriteFailure& failure) {
        std::string detail = failure.detail;
        const std::string prefix = shown_ + ": ";
        if (detail.starts_with(prefix)) {
            detail.erase(0, prefix.size());
        }
        return FileProblem{shown_, messages::kLogoCannotWrite, detail};
    };
    FileReplacement replacement(*folder_, name_, shown_);
    WriteStatus written = replacement.open();
    if (written) {
        written = replacement.write(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    if (!written) {
        return cannotWrite(written.failure());
    }
    // Once in place the picture is written, even when its folder's flush failed.
    if (const CommitStatus committed = replacement.commit(true); !isWritten(outcomeOf(committed))) {
        return cannotWrite(committed.failure().failure);
    }
    return Success{};
}

Expected<Success, FileProblem> PictureTarget::writeStream(
    std::span<const std::uint8_t> bytes) const {
    Descriptor opened;
    int stream = STDOUT_FILENO;
    if (kind_ == Kind::Stream) {
        // Neither created nor cut short by the open: what it opens is compared first.
        opened = Descriptor(
            ::openat(folder_->descriptor(), name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        struct stat status {};
        if (!opened || ::fstat(opened.get(), &status) != 0) {
            return problem(shown_, messages::kLogoCannotWrite, errno);
        }
        if (status.st_dev != stream_.st_dev || status.st_ino != stream_.st_ino ||
            (status.st_mode & S_IFMT) != (stream_.st_mode & S_IFMT)) {
            return FileProblem{shown_, messages::kLogoCannotWrite,
                               std::string(messages::kLogoStreamChanged)};
        }
        // A file reached through one of our descriptors is written from its start, as a
        // redirection would.
        if (S_ISREG(status.st_mode) && ::ftruncate(opened.get(), 0) != 0) {
            return problem(shown_, messages::kLogoCannotWrite, errno);
        }
        stream = opened.get();
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(stream, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return problem(shown_, messages::kLogoCannotWrite, errno);
        }
        written += static_cast<std::size_t>(put);
    }
    return Success{};
}

}  // namespace tavro
