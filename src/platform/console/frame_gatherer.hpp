// SPDX-License-Identifier: MIT
#pragma once

#include <pthread.h>

#include <string>

namespace tavro {

// Gathers what is written to a descriptor during one refresh, so that a frame reaches the
// terminal in one write instead of one for each cursor move. The descriptor is lent to a pipe
// meanwhile, and a thread of its own drains that pipe while it fills: a terminal whose
// description pads (hp2648 at a high line speed) makes frames of megabytes, more than any pipe
// holds, and a refresh that filled the pipe would wait for good on a reader that is itself.
// A pipe rather than a file, which a limit on file sizes would cut short.
class FrameGatherer {
  public:
    FrameGatherer() = default;
    ~FrameGatherer();
    FrameGatherer(const FrameGatherer&) = delete;
    FrameGatherer& operator=(const FrameGatherer&) = delete;

    // Lends `descriptor` to the pipe and starts draining it. False, with the descriptor as it
    // was, when no pipe or thread could be had.
    bool begin(int descriptor);
    // Gives `descriptor` back to what `original` holds and returns all that was written to it
    // since begin.
    const std::string& end(int descriptor, int original);

  private:
    static void* drain(void* gatherer);
    // Waits for the drain to see the end of the pipe, and closes it.
    void finish();

    int readEnd_ = -1;
    bool draining_ = false;
    pthread_t drainer_{};
    std::string frame_;
};

}  // namespace tavro
