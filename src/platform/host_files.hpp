#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// Which side of a write went wrong.
enum class FileFault { None, Source, Target };

// A new version of a host file, written beside it as a hidden temp file and put in place with
// one rename. Until commit the old file stays exactly as it was; a replacement that is dropped
// without commit leaves nothing behind. A link standing at the target is replaced itself,
// never written through.
class FileReplacement {
  public:
    explicit FileReplacement(std::filesystem::path target);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the temp file in the target's folder.
    bool open();
    // Buffered; the buffer is large so that long listings cost few system calls.
    bool write(std::string_view bytes);
    // Appends the rest of an open file, in the kernel where it can.
    bool appendFrom(int sourceDescriptor);
    // Writes out the buffer, syncs to disk when `durable`, and renames over the target.
    bool commit(bool durable);

    FileFault fault() const { return fault_; }
    // errno of the first failure.
    int errorCode() const { return errorCode_; }
    // The host path and the reason, for the error report.
    std::string errorDetail() const;
    const std::filesystem::path& target() const { return target_; }

  private:
    bool flushBuffer();
    bool fail(FileFault fault, int errorCode, std::string_view step);
    bool appendByReading(int sourceDescriptor);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int descriptor_ = -1;
    std::vector<char> buffer_;
    FileFault fault_ = FileFault::None;
    int errorCode_ = 0;
    std::string failedStep_;
    bool committed_ = false;
};

// errno values that mean the disk (or the file size limit) has no room left.
bool isNoSpaceError(int errorCode);

}  // namespace tavro
