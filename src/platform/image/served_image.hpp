// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/host/descriptor.hpp"
#include "platform/image/backing_chain.hpp"
#include "platform/image/chunk_cache.hpp"
#include "platform/image/image_store.hpp"
#include "platform/image/nbd_library.hpp"
#include "platform/image/refusal.hpp"

struct nbd_handle;

namespace tavro {

// The disk server: the one program TAVRO starts.
inline constexpr const char* kDiskServer = "/usr/bin/qemu-nbd";

// How the libnbd calls are found: nbd() but in tests.
using NbdLoader = std::function<Expected<NbdCalls, std::string>()>;

// What the server is handed: the image, opened and checked by TAVRO, its qemu driver, and its
// backing files below it. The server opens nothing by a name the image gives.
struct ServerPlan {
    Descriptor image;
    // The name the image was opened by, which must go on naming it while it is written.
    std::filesystem::path path;
    std::string driver;
    bool writable = false;
    std::vector<BackingLayer> backing;
};

// A disk image in a format that qemu's block layer reads and writes (qcow2, dynamic VHD, VDI,
// VMDK, VHDX), served by qemu-nbd and spoken to over NBD. The server takes QEMU's image locks
// itself for as long as it runs, and honours each flush down to the disk, so that the image's
// metadata holds across a crash as its data does. The server ends when the store is dropped.
class ServedImage : public ImageStore {
  public:
    // Starts `server` on a socket in a private folder, with the plan's descriptors and a fixed
    // argument list, and connects to it with the calls `loadCalls` finds; a refusal names what
    // to install when either is missing, or what the server said when it could not serve the
    // image.
    static Expected<std::unique_ptr<ServedImage>, Refusal> start(ServerPlan plan,
                                                                 const char* server = kDiskServer,
                                                                 const NbdLoader& loadCalls = nbd);
    ~ServedImage() override;
    ServedImage(const ServedImage&) = delete;
    ServedImage& operator=(const ServedImage&) = delete;

    std::uint64_t size() const override { return size_; }
    bool writable() const override { return writable_; }
    Expected<Success, SystemError> read(std::uint64_t offset,
                                        std::span<std::uint8_t> bytes) override;
    Expected<Success, SystemError> write(std::uint64_t offset,
                                         std::span<const std::uint8_t> bytes) override;
    Expected<Success, SystemError> flush() override;
    Expected<Success, Refusal> stillAtPath() override;
    void readAfresh(std::uint64_t offset, std::uint64_t bytes) override;
    // For tests that cut the disk off: the server's process, and the connection ended without
    // a word, as when TAVRO is killed (the server then closes the image itself).
    pid_t serverProcess() const { return server_; }
    void dropConnection();

  private:
    ServedImage(Descriptor image, std::filesystem::path path, const NbdCalls& calls,
                nbd_handle* handle, pid_t server, Descriptor said, std::uint64_t size,
                std::uint64_t block, bool writable)
        : image_(std::move(image)),
          path_(std::move(path)),
          calls_(calls),
          handle_(handle),
          server_(server),
          said_(std::move(said)),
          size_(size),
          block_(block),
          writable_(writable),
          cache_(size, kChunkBytes, kChunksKept, kChunksAround) {}
    // A chunk is what qcow2 and VMDK allocate at a time by default; 32 of them hold the
    // folders of a Windows tree, and a walk through neighbouring folders, in either direction,
    // costs one request for up to seven chunks.
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    static constexpr std::size_t kChunksKept = 32;
    static constexpr std::size_t kChunksAround = 3;
    static Expected<std::unique_ptr<ServedImage>, Refusal> handshake(ServerPlan plan,
                                                                     const NbdCalls& calls,
                                                                     Descriptor client, pid_t child,
                                                                     Descriptor saidRead);
    Expected<Success, SystemError> readAligned(std::uint64_t offset, std::span<std::uint8_t> bytes);
    Expected<Success, SystemError> writeAligned(std::uint64_t offset,
                                                std::span<const std::uint8_t> bytes);
    // The server's errno for the request that just failed, EIO when it gave none.
    SystemError requestFailure() const;

    // Held, not read: what the path must still name.
    Descriptor image_;
    std::filesystem::path path_;
    NbdCalls calls_;
    nbd_handle* handle_;
    pid_t server_;
    // What the server writes to its standard error, kept open so that a late warning of it
    // never meets a closed pipe.
    Descriptor said_;
    std::uint64_t size_;
    std::uint64_t block_;
    bool writable_;
    ChunkCache cache_;
};

}  // namespace tavro
