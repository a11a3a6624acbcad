// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/shell_fixture.hpp"

namespace tavro::testing {

// The listing command the stages run.
inline constexpr std::string_view kListCommand = "dir > c:\\files.dat ";

// A listing file's lines, each of which must end in CR LF.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF: " << text.substr(start);
        if (end == std::string::npos) {
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return result;
}

// A shell whose listings go to C:\FILES.DAT, read back line by line.
class ListingFixture : public ShellFixture {
  protected:
    // The listing file's lines without the free-space line, which depends on the disk.
    std::vector<std::string> listing() {
        std::vector<std::string> result = lines(contents(base() / "c" / "FILES.DAT"));
        EXPECT_FALSE(result.empty());
        if (!result.empty()) {
            EXPECT_TRUE(std::regex_match(result.back(), std::regex(" *[0-9][0-9,]* bytes free")))
                << result.back();
            EXPECT_EQ(result.back().size(), 43U);
            result.pop_back();
        }
        return result;
    }
    std::string directoryLine() {
        const std::vector<std::string> all = lines(contents(base() / "c" / "FILES.DAT"));
        return all.size() > 1 ? all[1] : "";
    }
    const std::vector<std::string>& currentDirectory(char letter) {
        return shell_->drives().drive(letter)->currentDirectory;
    }
};

}  // namespace tavro::testing
