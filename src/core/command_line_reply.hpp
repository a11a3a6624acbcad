// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace tavro {

// What a program prints and how it ends, when its command line decides that without a screen:
// tavro's --help and misuse, and every run of tavro-logo.
struct CommandLineReply {
    int exitStatus = 0;
    std::string standardOutput;
    std::string standardError;
};

}  // namespace tavro
