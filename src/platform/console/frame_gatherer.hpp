// SPDX-License-Identifier: MIT
#pragma once

#include <pthread.h>

#include <string>

namespace tavro {

// Gathers what is written to a descriptor during one refresh, so that a frame reaches the
// terminal in one write instead of one for each cursor move. The descriptor is lent meanwhile
// to a file in memory, which takes a frame of any size without a reader: a terminal whose
// description pads (hp2648 at a high line speed) makes frames of megabytes. Under a limit on
// file sizes, which would cut such a frame short, it is lent to a pipe instead, drained by a
// thread of its own while it fills (a refresh that filled the pipe would otherwise wait for
// good on a reader that is itself); that costs a thread for every frame.
class FrameGatherer {
  public:
    FrameGatherer() = default;
    ~FrameGatherer();
    FrameGatherer(const FrameGatherer&) = delete;
    FrameGatherer& operator=(const FrameGatherer&) = delete;

    // Lends `descriptor` to the file or the pipe. False, with the descriptor as it was, when
    // neither could be had.
    bool begin(int descriptor);
    // Gives `descriptor` back to what `original` holds and returns all that was written to it
    // since begin.
    const std::string& end(int descriptor, int original);

  private:
    bool beginInFile(int descriptor);
    void endInFile();
    bool beginInPipe(int descriptor);
    static void* drain(void* gatherer);
    // Waits for the drain to see the end of the pipe, and closes it.
    void finish();

    // The file in memory, made at the first frame; -1 while there is none or under a limit.
    int file_ = -1;
    bool chosen_ = false;
    bool inFile_ = false;
    int readEnd_ = -1;
    bool draining_ = false;
    pthread_t drainer_{};
    std::string frame_;
};

}  // namespace tavro
