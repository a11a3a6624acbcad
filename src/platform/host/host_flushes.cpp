// SPDX-License-Identifier: MIT
#include "platform/host/host_flushes.hpp"

#include <unistd.h>

#include <cerrno>

namespace tavro {

namespace {

// Both flushes come down to one fsync of the given descriptor; on failure errno is taken at once
// and handed back as the result, so 0 means success.
int flushed(int descriptor) {
    return ::fsync(descriptor) == 0 ? 0 : errno;
}

}  // namespace

int HostFlushes::flushFile(int fileDescriptor) {
    return flushed(fileDescriptor);
}

int HostFlushes::flushFolder(int folderDescriptor) {
    return flushed(folderDescriptor);
}

std::shared_ptr<HostFlushes> systemFlushes() {
    static const std::shared_ptr<HostFlushes> flushes = std::make_shared<HostFlushes>();
    return flushes;
}

}  // namespace tavro
