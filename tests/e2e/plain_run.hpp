// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <string>

namespace tavro::e2e {

// How a run of the program without a pty of its own ended.
struct PlainRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads `child`'s standard output and error from the read ends of their pipes until both close,
// closes them and waits for the child. `status` is its exit status, -1 when it did not exit.
PlainRun collectRun(pid_t child, int outRead, int errRead);

}  // namespace tavro::e2e
