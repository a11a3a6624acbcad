// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/host/host_paths.hpp"
#include "platform/host/host_walk.hpp"
#include "support/temp_folder.hpp"
#include "support/utc_time.hpp"

namespace tavro::testing {

// A temp folder standing for the drives of one test, reached as the host layer reaches
// folders; local time is fixed to UTC.
class HostFixture : public ::testing::Test {
  protected:
    HostFixture() {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    const std::filesystem::path& base() const { return base_; }

    // Files and folders below the temp folder, with a fixed modification time.
    std::filesystem::path file(const std::string& path, const std::string& bytes,
                               std::time_t modified = 0) {
        const std::filesystem::path host = base_ / path;
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << bytes;
        if (modified != 0) {
            setTime(host, modified);
        }
        return host;
    }
    std::filesystem::path folder(const std::string& path, std::time_t modified = 0) {
        const std::filesystem::path host = base_ / path;
        std::filesystem::create_directories(host);
        if (modified != 0) {
            setTime(host, modified);
        }
        return host;
    }
    static void setTime(const std::filesystem::path& host, std::time_t modified) {
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << host;
    }
    static std::string contents(const std::filesystem::path& host) {
        std::ifstream in(host, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A folder below the temp folder, opened as the program opens one: walked from `root` (the
    // temp folder unless given) as the drive's root.
    HostFolder opened(const std::filesystem::path& host, std::filesystem::path root = {}) const {
        if (root.empty()) {
            root = base_;
        }
        Expected<HostFolder, SystemError> opening = HostFolder::openRoot(*canonicalPath(root));
        std::optional<HostFolder> folder;
        if (opening) {
            folder = std::move(*opening);
        }
        for (const auto& part : host.lexically_relative(root)) {
            if (folder && part != ".") {
                folder = openFolder(*folder, part.string());
            }
        }
        EXPECT_TRUE(folder.has_value()) << host;
        return *folder;
    }

  private:
    TempFolder folder_{"tavro-shell"};
    const std::filesystem::path& base_ = folder_.path();
};

}  // namespace tavro::testing
