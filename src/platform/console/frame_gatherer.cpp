// SPDX-License-Identifier: MIT
#include "platform/console/frame_gatherer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tavro {

FrameGatherer::~FrameGatherer() {
    finish();
}

bool FrameGatherer::begin(int descriptor) {
    frame_.clear();
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd_ = ends[0];
    // The thread takes no signal: the handlers, and the interrupted calls they end, stay with
    // the thread that draws.
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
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
    if (lent < 0) {
        finish();
        return false;
    }
    return true;
}

const std::string& FrameGatherer::end(int descriptor, int original) {
    while (dup2(original, descriptor) < 0 && errno == EINTR) {
    }
    finish();
    return frame_;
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
