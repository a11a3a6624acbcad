// SPDX-License-Identifier: MIT
#pragma once

#include <libnbd.h>

#include <string>

#include "platform/image/refusal.hpp"

namespace tavro {

// The libnbd calls that a disk served by qemu-nbd needs, looked up at run time: the library is
// only recommended, and raw images and every host folder work without it.
struct NbdCalls {
    decltype(&nbd_create) create;
    decltype(&nbd_close) close;
    decltype(&nbd_connect_socket) connectSocket;
    decltype(&nbd_get_size) getSize;
    decltype(&nbd_is_read_only) isReadOnly;
    decltype(&nbd_can_flush) canFlush;
    decltype(&nbd_get_block_size) getBlockSize;
    decltype(&nbd_pread) pread;
    decltype(&nbd_pwrite) pwrite;
    decltype(&nbd_flush) flush;
    decltype(&nbd_shutdown) shutdown;
    decltype(&nbd_get_error) getError;
    decltype(&nbd_get_errno) getErrno;
};

// The library that is loaded.
inline constexpr const char* kNbdLibrary = "libnbd.so.0";

// Loads `library` and looks up every call; the loader's reason when the library or one of the
// calls is missing. The library stays loaded.
Expected<NbdCalls, std::string> loadNbd(const char* library);

// kNbdLibrary, loaded on the first call; later calls give the same result.
const Expected<NbdCalls, std::string>& nbd();

}  // namespace tavro
