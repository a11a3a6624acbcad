// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/command_shell.hpp"
#include "platform/dos/drive_table.hpp"
#include "support/fat_disk.hpp"
#include "support/shell_fixture.hpp"

namespace tavro::testing {

// Lines of a listing file, without their CR LF.
inline std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Where the slot of the 8.3 name `packed` ("WIN     COM") lies in the image: the first
// 32-byte-aligned place that holds it, or nullopt.
inline std::optional<std::uint64_t> slotOffset(const std::filesystem::path& image,
                                               const std::string& packed) {
    const std::string bytes = fileBytes(image);
    for (std::size_t at = bytes.find(packed); at != std::string::npos;
         at = bytes.find(packed, at + 1)) {
        if (at % 32 == 0) {
            return at;
        }
    }
    return std::nullopt;
}

inline void patchImage(const std::filesystem::path& image, std::uint64_t offset,
                       const std::string& bytes) {
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that this process cannot open for writing, even as root (where permission bits do
// not count): the immutable flag, which ext4 and most other file systems keep. False when
// neither works here.
inline bool makeReadOnly(const std::filesystem::path& file) {
    if (geteuid() != 0) {
        std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
        return true;
    }
    const int descriptor = open(file.c_str(), O_RDONLY);
    int flags = 0;
    const bool set = descriptor >= 0 && ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_IMMUTABLE_FL, ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0);
    if (descriptor >= 0) {
        close(descriptor);
    }
    return set;
}

inline void makeWritable(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_RDONLY);
    int flags = 0;
    if (descriptor >= 0 && ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
    }
    if (descriptor >= 0) {
        close(descriptor);
    }
    std::error_code ignored;
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
}

// The interpreter over drives named as the program names them, some of them disk images.
class FatDriveTest : public ShellFixture {
  protected:
    ~FatDriveTest() override {
        for (const std::filesystem::path& file : readOnly_) {
            makeWritable(file);
        }
    }

    std::filesystem::path scratch() const { return base(); }

    // A 32 MiB disk whose first partition (1 MiB to 21 MiB) is FAT16, labelled WIN31.
    FatDisk partitionedDisk(const std::string& name = "disk.img") {
        return FatDisk::partitioned(base() / name, 32, "label: dos\n2048,40960,6\n", 2048, 40960,
                                    {"-F", "16", "-n", "WIN31"});
    }
    FatDisk floppy(const std::vector<std::string>& options, const std::string& name = "a.img") {
        return FatDisk::bare(base() / name, 1440, options);
    }

    // A shell over the drive variables given (paths or images); nullptr when the table
    // refused an image, whose refusal is then in `refusal_`.
    CommandShell* openShell(const std::map<char, std::string>& variables) {
        std::map<std::string, std::string> environment;
        for (const auto& [letter, value] : variables) {
            environment[std::string("TAVRO_DRIVE_") + letter] = value;
        }
        DriveTable table = DriveTable::fromEnvironment(
            [&environment](const std::string& name) -> std::optional<std::string> {
                const auto found = environment.find(name);
                return found == environment.end() ? std::nullopt
                                                  : std::optional<std::string>(found->second);
            },
            base());
        refusal_.clear();
        for (const auto& [letter, value] : variables) {
            if (const std::string* refusal = table.imageRefusal(letter)) {
                refusal_ = *refusal;
            }
        }
        shell_ = std::make_unique<CommandShell>(std::move(table), console_);
        return shell_.get();
    }

    // The console's text from the last command on, one line each.
    std::string said() {
        const std::string text = screen();
        console_.clearScreen();
        return text;
    }

    void expectSound(const FatDisk& disk) {
        const ToolRun checked = disk.check(scratch());
        EXPECT_EQ(checked.status, 0) << checked.output;
    }

    bool readOnlyImage(const std::filesystem::path& file) {
        if (!makeReadOnly(file)) {
            return false;
        }
        readOnly_.push_back(file);
        return true;
    }

    std::string refusal_;

  private:
    std::vector<std::filesystem::path> readOnly_;
};

}  // namespace tavro::testing
