// SPDX-License-Identifier: MIT
#include "logo/logo_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// `errorCode` is an errno value, or 0 for a refusal with no failed system call behind it, which
// leaves the detail empty. The reason is a view and is not copied, so pass text that outlives the
// result.
FileProblem problem(const std::filesystem::path& file, std::string_view reason, int errorCode) {
    return FileProblem{file.string(), reason, errorCode == 0 ? "" : std::strerror(errorCode)};
}

// Only the host's name is raised to capitals, so `dosName` has to come in capitals already:
// "Win.cnf" matches "WIN.CNF", while a `dosName` of "win.cnf" would match nothing.
bool sameLetters(std::string_view hostName, std::string_view dosName) {
    if (hostName.size() != dosName.size()) {
        return false;
    }
    for (std::size_t at = 0; at < hostName.size(); ++at) {
        // Without the cast a byte above 127 could reach toupper as a negative number, for which it
        // is not defined.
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
    // Opening and stepping through the folder report into `error` instead of throwing, so an
    // unreadable folder simply ends the search. The order of entries is up to the file system: of
    // "Win.cnf" and "win.cnf" either may be found first.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (sameLetters(entry->path().filename().native(), dosName)) {
            return entry->path();
        }
    }
    // A path that does not exist is still returned, so that the caller's own open fails and its
    // message can name the file looked for.
    return folder / dosName;
}

// Measured on the file as opened, so that what is measured is what was looked at.
Expected<std::uintmax_t, FileProblem> fileSize(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. Both matter because the kind of file is only known after
    // the open.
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

}  // namespace

Expected<ImageInput, FileProblem> ImageInput::open(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) {
        return problem(path, messages::kLogoCannotRead, errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return problem(path, messages::kLogoCannotRead, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return problem(path, messages::kLogoNotRegularFile, 0);
    }
    // The status goes along with the descriptor it was taken from: read() sizes its buffer by it,
    // and PictureTarget::open compares its device and inode with the output's.
    return ImageInput(std::move(file), status, path);
}

// Reads until the end of the file rather than trusting the size measured at the open. For 10 bytes
// said and 10 there, the buffer fills, grows to 11 within its reserve, the next read gives 0 and
// the result is cut back to 10. The reads move the descriptor's own offset, so one call per
// ImageInput gives the file.
Expected<std::vector<std::uint8_t>, FileProblem> ImageInput::read() const {
    // Checked before the buffer is allocated, so that an oversized file costs no memory.
    if (static_cast<std::uintmax_t>(status_.st_size) > kLargestInput) {
        return problem(shown_, messages::kLogoInputTooLarge, 0);
    }
    std::vector<std::uint8_t> bytes;
    // Room for the byte more asked for below, so that a file of the size it said is not copied.
    bytes.reserve(static_cast<std::size_t>(status_.st_size) + 1);
    bytes.resize(static_cast<std::size_t>(status_.st_size));
    std::size_t filled = 0;
    for (;;) {
        // One byte more than the size said is asked for, so that a file that grew shows.
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() + 1);
        }
        const ssize_t got = ::read(file_.get(), bytes.data() + filled, bytes.size() - filled);
        // A signal came before any byte was read; the same read is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return problem(shown_, messages::kLogoCannotRead, errno);
        }
        // Zero means the end of the file only because at least one byte was asked for, which the
        // growth above ensures.
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
        // Checked again on what was really read, so that a file that keeps growing ends the loop.
        if (filled > kLargestInput) {
            return problem(shown_, messages::kLogoInputTooLarge, 0);
        }
    }
    // Drops the extra byte, or more if the file shrank after it was measured.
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
    // A sum equal to the limit is refused too, since it leaves no byte: of 65,279, pieces of
    // 20,000 and 45,279 bytes take everything.
    if (sizes[0] + sizes[1] >= dos_names::kLargestStartFile) {
        return FileProblem{
            windowsFolder, messages::kLogoNoRoomForPicture,
            messages::logoPiecesTakeStartFile(sizes[0], sizes[1], dos_names::kLargestStartFile)};
    }
    return startupPictureBudget(sizes[0], sizes[1]);
}

Expected<PictureTarget, FileProblem> PictureTarget::open(const std::string& path,
                                                         const struct stat& input) {
    const std::filesystem::path output(path);
    const std::string name = output.filename().string();
    // A path with a slash at its end, such as "pictures/", has an empty file name.
    if (name.empty() || name == "." || name == "..") {
        return problem(output, messages::kLogoIsFolder, 0);
    }
    // A bare "logo.rle" has no parent path, and canonical() needs one that exists.
    const std::filesystem::path parent =
        output.has_parent_path() ? output.parent_path() : std::filesystem::path(".");
    std::error_code error;
    // Only the folder's part of the path is resolved. A link in the last name is left as it is for
    // the look below.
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
            return PictureTarget(std::move(*opened), name, path);
        }
        return problem(output, messages::kLogoCannotWrite, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return problem(output, messages::kLogoIsFolder, 0);
    }
    // Device and inode together identify a file whatever its name. A symbolic link to the input
    // has an inode of its own and passes, as replacing the link leaves the input alone.
    if (status.st_dev == input.st_dev && status.st_ino == input.st_ino) {
        return FileProblem{path, messages::kLogoCannotWrite,
                           std::string(messages::kLogoOutputIsInput)};
    }
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        return FileProblem{path, messages::kLogoCannotWrite,
                           std::string(messages::kLogoOutputNotRegular)};
    }
    return PictureTarget(std::move(*opened), name, path);
}

// Gives nothing on success. Each step runs only if the one before it succeeded, so the error
// detail belongs to the step that stopped the chain.
std::optional<FileProblem> PictureTarget::replace(std::span<const std::uint8_t> bytes) const {
    FileReplacement replacement(folder_, name_, shown_);
    const bool written = replacement.open() &&
                         replacement.write(std::string_view(
                             reinterpret_cast<const char*>(bytes.data()), bytes.size())) &&
                         isWritten(replacement.commit(true));
    if (written) {
        return std::nullopt;
    }
    // The detail names the step and the reason; the file is named at the start of the line.
    std::string detail = replacement.errorDetail();
    // The path is cut from the front of the detail, so that "a.rle: no space" becomes "no space"
    // and the printed line does not name the file twice.
    const std::string prefix = shown_ + ": ";
    if (detail.starts_with(prefix)) {
        detail.erase(0, prefix.size());
    }
    return FileProblem{shown_, messages::kLogoCannotWrite, detail};
}

}  // namespace tavro
