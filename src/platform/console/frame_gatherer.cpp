// SPDX-License-Identifier: MIT
#include "platform/console/frame_gatherer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace tavro {

namespace {

// Swaps a descriptor for a file in memory or a pipe, then restores it and hands back the bytes
// written meanwhile. begin picks the route and keeps it in inFile_, which end follows, so the two
// are called in pairs. On the pipe route a second thread fills frame_, and only the join in finish
// makes it ready to read.
void lend(int from, int descriptor) {
    while (dup2(from, descriptor) < 0 && errno == EINTR) {
    }
}

}  // namespace

FrameGatherer::~FrameGatherer() {
    finish();
    if (file_ >= 0) {
        close(file_);
    }
}

bool FrameGatherer::begin(int descriptor) {
    frame_.clear();
    // The limit is looked up once; if no file results, file_ stays -1 and each frame takes the
    // pipe.
    if (!chosen_) {
        chosen_ = true;
        struct rlimit fileSize {};
        if (getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur == RLIM_INFINITY) {
            file_ = memfd_create("tavro-frame", MFD_CLOEXEC);
        }
    }
    inFile_ = file_ >= 0 && beginInFile(descriptor);
    return inFile_ || beginInPipe(descriptor);
}

const std::string& FrameGatherer::end(int descriptor, int original) {
    // Must precede finish: this closes the pipe's last write end, without which the drain would
    // never return and the join would hang.
    lend(original, descriptor);
    if (inFile_) {
        endInFile();
    } else {
        finish();
    }
    return frame_;
}

bool FrameGatherer::beginInFile(int descriptor) {
    // Each frame starts the file anew; the descriptor lent shares its offset.
    if (ftruncate(file_, 0) != 0 || lseek(file_, 0, SEEK_SET) != 0) {
        return false;
    }
    lend(file_, descriptor);
    return true;
}

void FrameGatherer::endInFile() {
    // Writes through the lent descriptor moved the shared offset, so it now equals the frame's
    // length.
    const off_t length = lseek(file_, 0, SEEK_CUR);
    if (length <= 0) {
        return;
    }
    frame_.resize(static_cast<std::size_t>(length));
    std::size_t gathered = 0;
    while (gathered < frame_.size()) {
        const ssize_t read = pread(file_, frame_.data() + gathered, frame_.size() - gathered,
                                   static_cast<off_t>(gathered));
        if (read > 0) {
            gathered += static_cast<std::size_t>(read);
        } else if (read == 0 || errno != EINTR) {
            break;
        }
    }
    frame_.resize(gathered);
}

bool FrameGatherer::beginInPipe(int descriptor) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    // Set before the thread starts, because drain reads it.
    readEnd_ = ends[0];
    // The thread takes no signal: the handlers, and the interrupted calls they end, stay with
    // the thread that draws.
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    // A new thread inherits its creator's mask, hence blocking before the creation and restoring
    // after.
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    draining_ = pthread_create(&drainer_, nullptr, drain, this) == 0;
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    int lent = -1;
    if (draining_) {
        while ((lent = dup2(ends[1], descriptor)) < 0 && errno == EINTR) {
        }
    }
    // From here the descriptor holds the pipe's only write end, so giving it back ends the pipe.
    close(ends[1]);
    // Also reached when no thread started, since lent is then still -1.
    if (lent < 0) {
        finish();
        return false;
    }
    return true;
}

void* FrameGatherer::drain(void* gatherer) {
    auto& self = *static_cast<FrameGatherer*>(gatherer);
    char chunk[16384];
    for (;;) {
        const ssize_t gathered = read(self.readEnd_, chunk, sizeof chunk);
        if (gathered > 0) {
            self.frame_.append(chunk, static_cast<std::size_t>(gathered));
        } else if (gathered == 0 || errno != EINTR) {
            return nullptr;
        }
    }
}

void FrameGatherer::finish() {
    // Join before closing, as the drain still reads readEnd_; the resets make a repeated call do
    // nothing.
    if (draining_) {
        pthread_join(drainer_, nullptr);
        draining_ = false;
    }
    if (readEnd_ >= 0) {
        close(readEnd_);
        readEnd_ = -1;
    }
}

}  // namespace tavro
