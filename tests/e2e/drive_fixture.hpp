// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "support/temp_folder.hpp"

namespace tavro::e2e {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder : public testing::TempFolder {
  public:
    TemporaryFolder() : TempFolder("tavro-e2e") {}
};

// Writes a file, creating the folders above it.
void writeFile(const std::filesystem::path& file, std::string_view content);

// The contents of a whole file; "" when it cannot be read.
std::string readFile(const std::filesystem::path& file);

// A drive C like the bundled demo: WINDOWS\WIN.COM, WINDOWS\SYSTEM\WIN.CNF and
// WINDOWS\SYSTEM\VGALOGO.LGO with small stand-in contents, and PICS with a few pictures.
class DemoDrive {
  public:
    DemoDrive();

    const std::filesystem::path& root() const { return folder_.path(); }
    static constexpr std::string_view kWinCnf = "CNF stand-in\r\n";
    static constexpr std::string_view kVgaLogo = "LGO stand-in\r\n";
    static constexpr std::string_view kWinCom = "COM stand-in\r\n";
    // Host names in PICS, in the order the listing shows them.
    static constexpr std::string_view kPictures[] = {"CASTLE.RLE", "OCEAN.RLE", "SUNSET.RLE"};
    // A true VGA start-up picture for each name (640 x 480, RLE4), in a colour of its own.
    static std::string pictureBytes(std::string_view name);

  private:
    TemporaryFolder folder_;
};

// A digest of every regular file below `root`, by path relative to it with '/' between names.
// Comparing two of them tells which files appeared, vanished or changed.
std::map<std::string, std::uint64_t> folderDigest(const std::filesystem::path& root);

// Everything below `root` without following links: each file, folder, link and special file by
// path relative to it ('/' between names), described by its kind, permissions and, for a file,
// its size and contents' hash, for a link its target. A missing root gives an empty map.
// Compared before and after a run, it shows any change at all, not only to file contents.
using FolderState = std::map<std::string, std::string>;
FolderState folderState(const std::filesystem::path& root);

}  // namespace tavro::e2e
