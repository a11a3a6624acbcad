// SPDX-License-Identifier: MIT
#include "platform/image/served_image.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/image/image_reasons.hpp"

namespace tavro {

namespace {

// Where the server finds what it is handed: the listening socket is descriptor 3, by the
// socket activation convention, and the image and its backing files follow.
constexpr int kFirstImage = 4;
// Where descriptors wait to be moved into place in the child: above every place.
constexpr int kAbovePlaces = 100;
// libnbd refuses requests past 64 MiB; a few sectors at a time is what FAT code asks anyway.
constexpr std::size_t kLargestRequest = 1 << 20;
constexpr std::string_view kPidVariable = "LISTEN_PID=";

// The server's whole description of the image: each file handed to it by descriptor, the
// image's own driver given with -f, every backing file's driver named, and the chain ended
// with null, so that nothing is opened by a name the image gives nor probed for its format.
std::string imageOptions(const ServerPlan& plan) {
    const auto file = [](int descriptor) {
        return R"("file":{"driver":"file","filename":"/dev/fd/)" + std::to_string(descriptor) +
               R"("})";
    };
    std::string tail = "null";
    for (std::size_t index = plan.backing.size(); index-- > 0;) {
        tail = R"({"driver":")" + plan.backing[index].driver + R"(","read-only":true,)" +
               file(kFirstImage + 1 + static_cast<int>(index)) + R"(,"backing":)" + tail + "}";
    }
    return "json:{" + file(kFirstImage) + R"(,"backing":)" + tail + "}";
}

// The first line the server wrote (qemu's hints follow it), without its program's name and the
// options it was given.
std::string firstLine(int said) {
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(said, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || text.size() > 65536) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    text = text.substr(0, text.find('\n'));
    // "qemu-nbd: Failed to blk_new_open 'json:{...}': the reason"
    if (const std::size_t options = text.rfind("}': "); options != std::string::npos) {
        text.erase(0, options + 4);
    } else if (text.starts_with("qemu-nbd: ")) {
        text.erase(0, 10);
    }
    return text;
}

// A private folder for the socket, in the user's temporary folder when its name leaves room
// for the socket's within the 108 bytes that an address holds.
std::string privateFolder() {
    const char* chosen = std::getenv("TMPDIR");
    std::string base =
        chosen != nullptr && *chosen == '/' && std::strlen(chosen) < 64 ? chosen : "/tmp";
    std::string folder = base + "/tavro-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        return {};
    }
    return folder;
}

void waitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

Refusal serverFailed(int errorCode) {
    return Refusal{image_reasons::serverFailed(std::strerror(errorCode))};
}

// The socket that the server accepts on, and TAVRO's end, connected before the server runs.
struct ServerSocket {
    Descriptor listening;
    Descriptor client;
};

// The server is the only one ever to accept on it, and TAVRO's connection, queued before the
// server runs, the only one it is offered: the socket's name is gone once it is made.
Expected<ServerSocket, SystemError> connectedSocket() {
    const std::string folder = privateFolder();
    if (folder.empty()) {
        return SystemError{errno};
    }
    const std::string socketPath = folder + "/disk";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ServerSocket socket{Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)),
                        Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))};
    const bool connected =
        socket.listening && socket.client &&
        ::bind(socket.listening.get(), reinterpret_cast<const sockaddr*>(&address),
               sizeof address) == 0 &&
        ::listen(socket.listening.get(), 1) == 0 &&
        ::connect(socket.client.get(), reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == 0;
    const int connectError = errno;
    ::unlink(socketPath.c_str());
    ::rmdir(folder.c_str());
    if (!connected) {
        return SystemError{connectError};
    }
    return socket;
}

// Starts `server` on `listening` with the plan's descriptors and a fixed argument list, its
// standard error to `saidWrite`; the server's process.
Expected<pid_t, SystemError> launch(const char* server, const ServerPlan& plan,
                                    Descriptor listening, Descriptor saidWrite) {
    const Descriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nothing) {
        return SystemError{errno};
    }
    // In the child every descriptor is moved to its place from above all places, so that no
    // move overwrites one still to be moved.
    std::vector<int> sources{nothing.get(), nothing.get(), saidWrite.get(), listening.get(),
                             plan.image.get()};
    for (const BackingLayer& layer : plan.backing) {
        sources.push_back(layer.file.get());
    }
    std::vector<Descriptor> above;
    for (const int source : sources) {
        above.emplace_back(::fcntl(source, F_DUPFD_CLOEXEC, kAbovePlaces));
        if (!above.back()) {
            return SystemError{errno};
        }
    }

    std::vector<std::string> arguments{server, "-f", plan.driver};
    if (!plan.writable) {
        arguments.emplace_back("-r");
    }
    arguments.push_back(imageOptions(plan));
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // LISTEN_PID is the server's own: written in the child, over the zeros.
    std::string pidVariable = std::string(kPidVariable) + std::string(20, '\0');
    std::string fdsVariable = "LISTEN_FDS=1";
    std::array<char*, 3> environment{pidVariable.data(), fdsVariable.data(), nullptr};

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        return SystemError{errno};
    }
    if (child == 0) {
        // The server ends with this program, even one killed before it has spoken to the
        // server: qemu-nbd would go on waiting for a client that never negotiated, holding the
        // image's locks. SIGKILL, for qemu-nbd drops a SIGTERM that comes while it opens the
        // image. What this program flushed is on the disk by then; the rest is what a crash
        // leaves, which the crash cuts show each format survives.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // Only calls that are safe between fork and exec. The server gets a session of its
        // own, so that the terminal's signals do not end it in the middle of a write: it ends
        // when TAVRO's connection does.
        ::setsid();
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Standard input, output and error, the listening socket, then the image and its
        // backing files: each descriptor's place is its index.
        for (std::size_t place = 0; place < above.size(); ++place) {
            if (::dup2(above[place].get(), static_cast<int>(place)) < 0) {
                ::_exit(127);
            }
        }
        ::close_range(static_cast<unsigned>(above.size()), ~0U, 0);
        char digits[20];
        int count = 0;
        for (pid_t own = ::getpid(); own > 0 && count < 19; own /= 10) {
            digits[count++] = static_cast<char>('0' + own % 10);
        }
        for (int index = 0; index < count; ++index) {
            pidVariable[kPidVariable.size() + static_cast<std::size_t>(index)] =
                digits[count - 1 - index];
        }
        ::execve(server, argv.data(), environment.data());
        ::_exit(127);
    }
    return child;
}
}  // namespace

Expected<std::unique_ptr<ServedImage>, Refusal> ServedImage::start(ServerPlan plan,
                                                                   const char* server,
                                                                   const NbdLoader& loadCalls) {
    if (::access(server, X_OK) != 0) {
        return Refusal{image_reasons::serverMissing(plan.driver, "qemu-nbd", "qemu-utils")};
    }
    Expected<ServerSocket, SystemError> socket = connectedSocket();
    if (!socket) {
        return serverFailed(socket.failure().code);
    }
    std::array<int, 2> said{-1, -1};
    if (::pipe2(said.data(), O_CLOEXEC) != 0) {
        return serverFailed(errno);
    }
    Descriptor saidRead(said[0]);
    Descriptor saidWrite(said[1]);
    const Expected<pid_t, SystemError> child =
        launch(server, plan, std::move(socket->listening), std::move(saidWrite));
    if (!child) {
        return serverFailed(child.failure().code);
    }
    // Loading the library takes about as long as the server takes to start: the two overlap.
    const Expected<NbdCalls, std::string> calls = loadCalls();
    if (!calls) {
        ::kill(*child, SIGKILL);
        waitFor(*child);
        return Refusal{image_reasons::serverMissing(plan.driver, "libnbd", "libnbd0")};
    }
    return handshake(std::move(plan), *calls, std::move(socket->client), *child,
                     std::move(saidRead));
}

Expected<std::unique_ptr<ServedImage>, Refusal> ServedImage::handshake(
    ServerPlan plan, const NbdCalls& calls, Descriptor client, pid_t child, Descriptor saidRead) {
    nbd_handle* handle = calls.create();
    if (handle == nullptr) {
        ::kill(child, SIGKILL);
        waitFor(child);
        return serverFailed(ENOMEM);
    }
    // The handshake waits for the server to open the image; if it cannot, it ends and says why.
    if (calls.connectSocket(handle, client.release()) != 0) {
        calls.close(handle);
        ::kill(child, SIGTERM);
        waitFor(child);
        std::string reason = firstLine(saidRead.get());
        if (reason.find("lock") != std::string::npos) {
            return Refusal{std::string(image_reasons::kLocked)};
        }
        if (reason.empty()) {
            reason = image_reasons::kServerEnded;
        }
        return Refusal{image_reasons::serverFailed(reason)};
    }
    const std::int64_t size = calls.getSize(handle);
    const int readOnly = calls.isReadOnly(handle);
    if (size < 0 || readOnly < 0 ||
        (plan.writable && (readOnly != 0 || calls.canFlush(handle) != 1))) {
        calls.close(handle);
        waitFor(child);
        return Refusal{image_reasons::serverFailed(image_reasons::kServerEnded)};
    }
    // The smallest block the server takes, which libnbd holds every request to; a disk's size
    // is a whole number of them, and a chunk of the cache too.
    const std::int64_t block = calls.getBlockSize(handle, LIBNBD_SIZE_MINIMUM);
    const std::uint64_t blockBytes =
        block > 0 && static_cast<std::uint64_t>(block) <= kChunkBytes && (block & (block - 1)) == 0
            ? static_cast<std::uint64_t>(block)
            : 1;
    ::fcntl(saidRead.get(), F_SETFL, O_NONBLOCK);
    return std::unique_ptr<ServedImage>(new ServedImage(
        std::move(plan.image), std::move(plan.path), calls, handle, child, std::move(saidRead),
        static_cast<std::uint64_t>(size), blockBytes, readOnly == 0));
}

ServedImage::~ServedImage() {
    // An orderly end: the server flushes, closes the image, lets go of its locks and ends.
    if (handle_ != nullptr) {
        calls_.shutdown(handle_, 0);
        calls_.close(handle_);
    }
    waitFor(server_);
}

void ServedImage::dropConnection() {
    if (handle_ != nullptr) {
        calls_.close(handle_);
        handle_ = nullptr;
    }
}

SystemError ServedImage::requestFailure() const {
    const int code = calls_.getErrno();
    return SystemError{code != 0 ? code : EIO};
}

Expected<Success, SystemError> ServedImage::readAligned(std::uint64_t offset,
                                                        std::span<std::uint8_t> bytes) {
    if (handle_ == nullptr) {
        return SystemError{ENOTCONN};
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t count = std::min(kLargestRequest, bytes.size() - done);
        if (calls_.pread(handle_, bytes.data() + done, count, offset + done, 0) != 0) {
            return requestFailure();
        }
        done += count;
    }
    return Success{};
}

Expected<Success, SystemError> ServedImage::writeAligned(std::uint64_t offset,
                                                         std::span<const std::uint8_t> bytes) {
    if (handle_ == nullptr) {
        return SystemError{ENOTCONN};
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t count = std::min(kLargestRequest, bytes.size() - done);
        if (calls_.pwrite(handle_, bytes.data() + done, count, offset + done, 0) != 0) {
            return requestFailure();
        }
        done += count;
    }
    return Success{};
}

Expected<Success, SystemError> ServedImage::read(std::uint64_t offset,
                                                 std::span<std::uint8_t> bytes) {
    if (offset > size_ || bytes.size() > size_ - offset) {
        return SystemError{EIO};
    }
    return cache_.read(offset, bytes, kLargestRequest,
                       [this](std::uint64_t from, std::span<std::uint8_t> chunks) {
                           return readAligned(from, chunks);
                       });
}

Expected<Success, SystemError> ServedImage::write(std::uint64_t offset,
                                                  std::span<const std::uint8_t> bytes) {
    if (!writable_) {
        return SystemError{EROFS};
    }
    if (offset > size_ || bytes.size() > size_ - offset) {
        return SystemError{EIO};
    }
    const std::uint64_t first = offset / block_ * block_;
    const std::uint64_t end = (offset + bytes.size() + block_ - 1) / block_ * block_;
    if (first == offset && end == offset + bytes.size()) {
        const Expected<Success, SystemError> written = writeAligned(offset, bytes);
        cache_.written(offset, bytes, written.ok());
        return written;
    }
    // The blocks around the bytes, read from the disk as it is now, changed and written whole,
    // as the server would.
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(end - first));
    cache_.forget(first, end - first);
    if (const Expected<Success, SystemError> read = this->read(first, blocks); !read) {
        return read;
    }
    std::copy(bytes.begin(), bytes.end(), blocks.begin() + static_cast<long>(offset - first));
    const Expected<Success, SystemError> written = writeAligned(first, blocks);
    cache_.written(first, blocks, written.ok());
    return written;
}

void ServedImage::readAfresh(std::uint64_t offset, std::uint64_t bytes) {
    if (offset > size_ || bytes > size_ - offset) {
        return;
    }
    cache_.refresh(offset, bytes, block_,
                   [this](std::uint64_t from, std::span<std::uint8_t> blocks) {
                       return readAligned(from, blocks);
                   });
}

Expected<Success, Refusal> ServedImage::stillAtPath() {
    const Descriptor named(::open(path_.c_str(), O_PATH | O_CLOEXEC));
    struct stat atPath {};
    struct stat held {};
    if (!named || ::fstat(named.get(), &atPath) != 0) {
        return Refusal{std::string(image_reasons::kImageReplaced)};
    }
    if (::fstat(image_.get(), &held) != 0) {
        return Refusal{image_reasons::cannotRead(errno)};
    }
    if (atPath.st_dev != held.st_dev || atPath.st_ino != held.st_ino) {
        return Refusal{std::string(image_reasons::kImageReplaced)};
    }
    return Success{};
}

Expected<Success, SystemError> ServedImage::flush() {
    if (handle_ == nullptr) {
        return SystemError{ENOTCONN};
    }
    if (calls_.flush(handle_, 0) != 0) {
        return requestFailure();
    }
    return Success{};
}

}  // namespace tavro
