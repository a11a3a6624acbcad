// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/keyed_digest.hpp"
#include "core/volume.hpp"
#include "platform/console/console.hpp"

namespace tavro {

// Which listing file the last redirection wrote, so that reading a listing back takes only that
// very file, and which redirection failed, so that an older file there is not taken for it.
class ListingReadBack {
  public:
    void failed(std::filesystem::path hostPath, std::string reason);

    // `pinned` holds the written file so that no other file can be given its identity. The one
    // it replaces is let go once `console` has shown its next screen. `bytes` is the digest of
    // what was written.
    void written(std::filesystem::path hostPath, FileIdentity identity,
                 std::shared_ptr<const void> pinned, const KeyedDigest& bytes, Console& console);

    // Why the last redirection into `hostPath` wrote nothing, if it failed.
    const std::string* failureAt(const std::filesystem::path& hostPath) const;

    // The digest of what the last redirection wrote at `hostPath`, when `identity` is that very
    // file; null otherwise.
    const KeyedDigest* writtenListing(const std::filesystem::path& hostPath,
                                      const FileIdentity& identity) const;

  private:
    struct FailedRedirection {
        std::filesystem::path hostPath;
        std::string reason;
    };
    struct WrittenRedirection {
        std::filesystem::path hostPath;
        FileIdentity identity;
        std::shared_ptr<const void> pinned;
        KeyedDigest bytes;
    };
    // The listing file that the newest one replaced, held until the console has shown the next
    // screen; shared with the work queued there.
    struct ReplacedListing {
        std::shared_ptr<const void> pinned;
        bool queued = false;
    };

    std::optional<FailedRedirection> failed_;
    std::optional<WrittenRedirection> written_;
    std::shared_ptr<ReplacedListing> replaced_ = std::make_shared<ReplacedListing>();
};

}  // namespace tavro
