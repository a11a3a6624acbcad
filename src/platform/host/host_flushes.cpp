// SPDX-License-Identifier: MIT
#include "platform/host/host_flushes.hpp"

#include <unistd.h>

#include <cerrno>

namespace tavro {

namespace {

// Puts one fsync behind both the file flush and the folder flush, and hands its errno back as a
// value for the caller to report.
Expected<Success, SystemError> flushed(int descriptor) {
    if (::fsync(descriptor) != 0) {
        return SystemError{errno};
    }
    return Success{};
}

}  // namespace

Expected<Success, SystemError> HostFlushes::flushFile(int fileDescriptor) {
    return flushed(fileDescriptor);
}

Expected<Success, SystemError> HostFlushes::flushFolder(int folderDescriptor) {
    return flushed(folderDescriptor);
}

std::shared_ptr<HostFlushes> systemFlushes() {
    // Built on the first call; later calls copy the pointer to the same object, which has no
    // fields to share.
    static const std::shared_ptr<HostFlushes> flushes = std::make_shared<HostFlushes>();
    return flushes;
}

}  // namespace tavro
