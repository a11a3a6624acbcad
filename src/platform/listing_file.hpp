#pragma once

#include <cstdio>
#include <string>

#include "platform/command_shell.hpp"
#include "platform/platform_failure.hpp"

namespace tavro {

// The scratch listing file "c:\files.dat", read back item by item.
class ListingFile {
  public:
    explicit ListingFile(const CommandShell& shell);
    ~ListingFile();
    ListingFile(const ListingFile&) = delete;
    ListingFile& operator=(const ListingFile&) = delete;

    // "File not found" when the file is missing.
    Status open();
    // True when no character is left; character 26 ends the file.
    bool atEnd();
    // The next item; "Input past end of file" when only blanks or nothing are left.
    Expected<std::string> readItem();
    void close();
    bool isOpen() const { return file_ != nullptr; }

  private:
    const CommandShell& shell_;
    std::FILE* file_ = nullptr;
};

}  // namespace tavro
