// SPDX-License-Identifier: MIT
#include "platform/dos/listing_read_back.hpp"

#include <utility>

namespace tavro {

void ListingReadBack::failed(std::filesystem::path hostPath, std::string reason) {
    failed_ = FailedRedirection{std::move(hostPath), std::move(reason)};
}

void ListingReadBack::written(std::filesystem::path hostPath, FileIdentity identity,
                              std::shared_ptr<const void> pinned, const KeyedDigest& bytes,
                              Console& console) {
    if (failed_ && failed_->hostPath == hostPath) {
        failed_.reset();
    }
    // The listing this one replaced is let go only once the next screen is out: with its last
    // descriptor the kernel frees the unlinked file's pages, some milliseconds for a folder of
    // 100,000 entries, which the step into the next folder need not wait for. One is kept at
    // most: listings that follow each other with no key wait between (a switch to drive C) let
    // the older go at once.
    if (written_) {
        replaced_->pinned = std::move(written_->pinned);
        if (!replaced_->queued) {
            replaced_->queued = true;
            console.onceShown([slot = replaced_] {
                slot->pinned.reset();
                slot->queued = false;
            });
        }
    }
    written_ = WrittenRedirection{std::move(hostPath), identity, std::move(pinned), bytes};
}

const std::string* ListingReadBack::failureAt(const std::filesystem::path& hostPath) const {
    return failed_ && failed_->hostPath == hostPath ? &failed_->reason : nullptr;
}

const KeyedDigest* ListingReadBack::writtenListing(const std::filesystem::path& hostPath,
                                                   const FileIdentity& identity) const {
    return written_ && written_->hostPath == hostPath && written_->identity == identity
               ? &written_->bytes
               : nullptr;
}

}  // namespace tavro
