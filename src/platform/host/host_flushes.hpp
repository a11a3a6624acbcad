// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "core/expected.hpp"

namespace tavro {

// The flushes of a file replacement: the new file's bytes before its rename, then the folder
// that holds the new name. Behind a seam so that a test can play a disk that loses whatever was
// not flushed when the power goes.
class HostFlushes {
  public:
    virtual ~HostFlushes() = default;
    // Each gives the errno of a failure.
    virtual Expected<Success, SystemError> flushFile(int fileDescriptor);
    virtual Expected<Success, SystemError> flushFolder(int folderDescriptor);
};

// The host's own flushes, shared by every replacement that is given no other.
std::shared_ptr<HostFlushes> systemFlushes();

}  // namespace tavro
