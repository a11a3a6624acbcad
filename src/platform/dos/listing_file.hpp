// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/expected.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/listing_items.hpp"

namespace tavro {

// The scratch listing file "c:\files.dat", read back item by item.
class ListingFile {
  public:
    explicit ListingFile(const CommandShell& shell);
    ListingFile(const ListingFile&) = delete;
    ListingFile& operator=(const ListingFile&) = delete;

    // "File not found" when the file is missing, or is not the one the listing just wrote.
    Status open();
    // True when no character is left; character 26 ends the file. Only once the rest of the
    // file was read and found to be what the listing wrote: when it was not, or when the file
    // could not be read, false, and readItem says so.
    bool atEnd();
    // The next item; "Input past end of file" when only blanks or nothing are left; "File not
    // found" when the file is not what the listing wrote or could not be read.
    Expected<std::string> readItem();
    void close();
    bool isOpen() const { return reader_ != nullptr; }

  private:
    void noteReadFailure(const SystemError& error);

    const CommandShell& shell_;
    std::unique_ptr<CheckedListingReader> reader_;
    std::unique_ptr<ListingItemReader> items_;
    bool checkedToTheEnd_ = false;
    // Why the file cannot be taken for the listing: changed since it was written, or unreadable.
    std::optional<std::string> problem_;
};

}  // namespace tavro
