// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_flushes.hpp"

namespace tavro::testing {

// One folder of a disk that keeps only what was flushed: a file's bytes as they were at its
// last flushFile, the folder's names as they were at its last flushFolder. Anything done since
// may or may not have reached the disk when the power goes, names in any order, so a cut can
// leave the names as flushed or as they are now, and a file whose bytes were never flushed
// holds nothing whole. What was there when the disk was made counts as flushed.
class ForgetfulDisk : public HostFlushes {
  public:
    explicit ForgetfulDisk(std::filesystem::path folder) : folder_(std::move(folder)) {
        flushedNames_ = namesNow();
        for (const auto& [name, inode] : flushedNames_) {
            std::optional<std::string> bytes = bytesOf(folder_ / name);
            if (bytes) {
                flushedBytes_[inode] = std::move(*bytes);
            }
        }
    }

    // Called before and after each flush, with the step's name: where a test cuts the power.
    std::function<void(const std::string& step)> onCut;
    // Flushes that fail with EIO, flushing nothing.
    bool fileFlushFails = false;
    bool folderFlushFails = false;

    Expected<Success, SystemError> flushFile(int fileDescriptor) override {
        cut("before the file's flush");
        if (fileFlushFails) {
            return SystemError{EIO};
        }
        struct stat status {};
        // The replacement writes through a descriptor it cannot read from.
        const std::optional<std::string> bytes =
            bytesOf("/proc/self/fd/" + std::to_string(fileDescriptor));
        if (::fstat(fileDescriptor, &status) != 0 || !bytes) {
            return SystemError{EIO};
        }
        flushedBytes_[status.st_ino] = *bytes;
        cut("after the file's flush");
        return Success{};
    }

    Expected<Success, SystemError> flushFolder(int) override {
        cut("before the folder's flush");
        if (folderFlushFails) {
            return SystemError{EIO};
        }
        flushedNames_ = namesNow();
        cut("after the folder's flush");
        return Success{};
    }

    // What `name` may hold after a cut now, one element for each way the names may have
    // reached the disk: its bytes, or nullopt when it is gone or holds nothing whole.
    std::vector<std::optional<std::string>> afterCut(const std::string& name) const {
        std::vector<std::optional<std::string>> left;
        for (const std::map<std::string, ino_t>& names : {flushedNames_, namesNow()}) {
            const auto named = names.find(name);
            const auto bytes =
                named == names.end() ? flushedBytes_.end() : flushedBytes_.find(named->second);
            left.push_back(bytes == flushedBytes_.end()
                               ? std::nullopt
                               : std::optional<std::string>(bytes->second));
        }
        return left;
    }

  private:
    void cut(const std::string& step) const {
        if (onCut) {
            onCut(step);
        }
    }
    std::map<std::string, ino_t> namesNow() const {
        std::map<std::string, ino_t> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            struct stat status {};
            if (::lstat(entry.path().c_str(), &status) == 0) {
                names[entry.path().filename().string()] = status.st_ino;
            }
        }
        return names;
    }
    static std::optional<std::string> bytesOf(const std::filesystem::path& path) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            return std::nullopt;
        }
        std::string bytes(std::filesystem::file_size(path), '\0');
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            return std::nullopt;
        }
        const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return got == bytes.size() ? std::optional<std::string>(bytes) : std::nullopt;
    }

    std::filesystem::path folder_;
    std::map<std::string, ino_t> flushedNames_;
    std::map<ino_t, std::string> flushedBytes_;
};

}  // namespace tavro::testing
