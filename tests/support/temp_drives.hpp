// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console/console.hpp"
#include "platform/dos/command_shell.hpp"
#include "platform/dos/drive_table.hpp"
#include "platform/dos/listing_file.hpp"
#include "platform/dos/services.hpp"
#include "support/screen_snapshots.hpp"
#include "support/temp_folder.hpp"

namespace tavro::testing {

// Host folders standing for drives, removed again at the end of the test.
class TempDrives {
  public:
    TempDrives() = default;
    TempDrives(const TempDrives&) = delete;
    TempDrives& operator=(const TempDrives&) = delete;

    std::filesystem::path root(char letter) const { return base_ / std::string(1, letter); }

    // A file inside drive `letter`, e.g. file('C', "WINDOWS/WIN.COM", "..."); folders on the way
    // are made.
    std::filesystem::path file(char letter, const std::string& path, const std::string& bytes) {
        const std::filesystem::path host = root(letter) / path;
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << bytes;
        return host;
    }

    std::filesystem::path folder(char letter, const std::string& path) {
        const std::filesystem::path host = root(letter) / path;
        std::filesystem::create_directories(host);
        return host;
    }

    // WINDOWS with WIN.COM and SYSTEM\WIN.CNF and SYSTEM\VGALOGO.LGO.
    void windows(char letter) {
        file(letter, "WINDOWS/WIN.COM", "original WIN.COM");
        file(letter, "WINDOWS/SYSTEM/WIN.CNF", "CNF:");
        file(letter, "WINDOWS/SYSTEM/VGALOGO.LGO", "LGO:");
    }

    // The drives made so far; drive C current, standing in `cDirectory` (host names).
    DriveTable table(std::vector<std::string> cDirectory = {}) {
        DriveTable drives;
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            if (std::filesystem::exists(root(letter))) {
                drives.setDrive(letter, Drive{root(letter), {}, nullptr});
            }
        }
        folder('C', "");
        drives.setDrive('C', Drive{root('C'), std::move(cDirectory), nullptr});
        drives.setCurrentLetter('C');
        return drives;
    }

  private:
    TempFolder folder_{"tavro-flow"};
    const std::filesystem::path& base_ = folder_.path();
};

inline std::string contents(const std::filesystem::path& host) {
    std::ifstream in(host, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A console over scripted keys, the real interpreter over temp drives, and the listing file.
struct World {
    World(TempDrives& drives, std::vector<std::string> waitKeys,
          std::vector<std::string> pollKeys = {}, std::vector<std::string> cDirectory = {})
        : backend(std::move(waitKeys), std::move(pollKeys)),
          shell(drives.table(std::move(cDirectory)), console),
          listing(shell) {}
    World(DriveTable drives, std::vector<std::string> waitKeys)
        : backend(std::move(waitKeys)), shell(std::move(drives), console), listing(shell) {}

    SnapshotBackend backend;
    Console console{backend};
    CommandShell shell;
    ListingFile listing;
    Services services{console, shell, listing};
};

}  // namespace tavro::testing
