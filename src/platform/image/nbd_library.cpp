// SPDX-License-Identifier: MIT
#include "platform/image/nbd_library.hpp"

#include <dlfcn.h>

namespace tavro {

// Resolves the libnbd functions at run time and returns either a complete table or a text saying
// why not; a partly filled table never leaves here.
Expected<NbdCalls, std::string> loadNbd(const char* library) {
    // Never closed: a store may outlive whoever loaded it.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror may return null, which std::string must not be built from; the library's name
        // then stands in as the reason.
        const char* reason = ::dlerror();
        return std::string(reason != nullptr ? reason : library);
    }
    NbdCalls calls{};
    std::string absent;
    // Call is deduced from the field, so dlsym's untyped address takes the field's type unchecked:
    // each field's signature must match the C function named beside it. Only the first absent name
    // is kept for the message.
    const auto find = [&]<typename Call>(Call& call, const char* name) {
        void* found = ::dlsym(handle, name);
        if (found == nullptr) {
            if (absent.empty()) {
                absent = std::string(library) + ": no " + name;
            }
            return;
        }
        call = reinterpret_cast<Call>(found);
    };
    find(calls.create, "nbd_create");
    find(calls.close, "nbd_close");
    find(calls.connectSocket, "nbd_connect_socket");
    find(calls.getSize, "nbd_get_size");
    find(calls.isReadOnly, "nbd_is_read_only");
    find(calls.canFlush, "nbd_can_flush");
    find(calls.getBlockSize, "nbd_get_block_size");
    find(calls.pread, "nbd_pread");
    find(calls.pwrite, "nbd_pwrite");
    find(calls.flush, "nbd_flush");
    find(calls.shutdown, "nbd_shutdown");
    find(calls.getError, "nbd_get_error");
    find(calls.getErrno, "nbd_get_errno");
    if (!absent.empty()) {
        ::dlclose(handle);
        return absent;
    }
    return calls;
}

const Expected<NbdCalls, std::string>& nbd() {
    // Loaded on the first call and kept for the life of the process, a failure included: a library
    // installed later is not noticed until a restart.
    static const Expected<NbdCalls, std::string> loaded = loadNbd(kNbdLibrary);
    return loaded;
}

}  // namespace tavro
