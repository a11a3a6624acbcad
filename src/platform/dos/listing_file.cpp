// SPDX-License-Identifier: MIT
#include "platform/dos/listing_file.hpp"

#include <cstring>

#include "core/dos_names.hpp"
#include "core/messages.hpp"

namespace tavro {

// Turns the checked listing that the shell opens into single items, and its read errors into DOS
// failures. open stacks the item reader on the checked reader, after which the caller asks atEnd
// before each readItem. Both record a read error in problem_, and from then on readItem gives that
// failure instead of items until open or close clears it.
ListingFile::ListingFile(const CommandShell& shell) : shell_(shell) {}

Status ListingFile::open() {
    close();
    Expected<std::unique_ptr<CheckedListingReader>> opened =
        shell_.openListing(dos_names::kListingFile);
    if (!opened) {
        return opened.failure();
    }
    reader_ = std::move(*opened);
    items_ = std::make_unique<ListingItemReader>(*reader_);
    return Success{};
}

bool ListingFile::atEnd() {
    if (!reader_) {
        return true;
    }
    if (items_->holdsData()) {
        return false;
    }
    const Expected<bool, SystemError> atEnd = items_->atEnd();
    if (!atEnd) {
        noteReadFailure(atEnd.failure());
        return false;
    }
    if (!*atEnd) {
        return false;
    }
    // The rest is read only once; a later call needs just the verdict kept in problem_.
    if (!checkedToTheEnd_) {
        checkedToTheEnd_ = true;
        if (const Expected<Success, SystemError> rest = items_->readToTheEnd(); !rest) {
            noteReadFailure(rest.failure());
        }
    }
    return !problem_;
}

void ListingFile::noteReadFailure(const SystemError& error) {
    // The first reason stays, so a later error cannot replace the one that stopped the reading.
    if (!problem_) {
        problem_ = reader_->changed()
                       ? std::string("changed since the listing wrote it, so it is not read")
                       : std::string("cannot be read: ") + std::strerror(error.code);
    }
}

Expected<std::string> ListingFile::readItem() {
    if (!reader_) {
        return PlatformFailure{std::string(messages::kInputPastEndOfFile),
                               "the listing file is not open"};
    }
    if (problem_) {
        return PlatformFailure{std::string(messages::kFileNotFound),
                               shell_.describeFile(dos_names::kListingFile) + ": " + *problem_};
    }
    Expected<std::optional<std::string>, SystemError> item = items_->next();
    if (!item) {
        // problem_ is set now, so this second call returns its failure and goes no deeper.
        noteReadFailure(item.failure());
        return readItem();
    }
    if (!*item) {
        return PlatformFailure{
            std::string(messages::kInputPastEndOfFile),
            std::string(dos_names::kListingFile) + ": only blanks or nothing left to read"};
    }
    return std::move(**item);
}

void ListingFile::close() {
    // items_ holds a reference to *reader_, so it goes first.
    items_.reset();
    reader_.reset();
    checkedToTheEnd_ = false;
    problem_.reset();
}

}  // namespace tavro
