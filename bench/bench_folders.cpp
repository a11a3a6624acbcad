// SPDX-License-Identifier: MIT
#include "bench_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavro::bench {

namespace {

// Builds the folders and files on disk that the benchmark drivers run on, and the drive table that
// points at them. A scratch folder is made first, filled below its path, and deleted with its
// contents when its owner goes out of scope. A file that cannot be opened ends in an exception.
void createEmptyFile(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        throw std::runtime_error("cannot create " + file.string());
    }
    ::close(descriptor);
}

void writeText(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) {
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string that ends in
    // them.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // With an error code, remove_all reports a failed deletion here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void fillFolder(const std::filesystem::path& folder, int entryCount) {
    static constexpr std::array<std::string_view, 6> kStems = {
        "holiday at the sea", "Mountain lake", "sunset over harbour",
        "family portrait",    "Old castle",    "night sky with stars"};
    std::filesystem::create_directories(folder);
    char name[64];
    for (int index = 0; index < entryCount; ++index) {
        const bool longName = index % 2 == 1;
        // Multiples of 50 are even, so folders fall among the short names: 0, 50 and 100 give
        // D0000000, D0000050 and D0000100.
        const bool isFolder = index % 50 == 0;
        if (longName) {
            // Long names have odd indexes; halving first makes 1, 3, 5 pick stems 0, 1, 2, and 13
            // wraps to 0. The odd index itself modulo 6 would reach only three stems.
            const std::string_view stem =
                kStems[static_cast<std::size_t>(index / 2) % kStems.size()];
            std::snprintf(name, sizeof name, "%.*s %06d%s", static_cast<int>(stem.size()),
                          stem.data(), index, isFolder ? "" : ".rle");
        } else {
            std::snprintf(name, sizeof name, isFolder ? "D%07d" : "P%07d.RLE", index);
        }
        const std::filesystem::path entry = folder / name;
        if (isFolder) {
            std::filesystem::create_directory(entry);
        } else {
            createEmptyFile(entry);
        }
    }
}

void addWindowsInstallation(const std::filesystem::path& driveRoot) {
    const std::filesystem::path windows = driveRoot / "WINDOWS";
    writeText(windows / "WIN.COM", "COM stand-in\r\n");
    writeText(windows / "SYSTEM" / "WIN.CNF", "CNF stand-in\r\n");
    writeText(windows / "SYSTEM" / "VGALOGO.LGO", "LGO stand-in\r\n");
}

void writePatternFile(const std::filesystem::path& file, std::size_t byteCount) {
    std::vector<char> block(1 << 20);
    for (std::size_t index = 0; index < block.size(); ++index) {
        // The low byte runs 7, 138, 13 and so on, repeating after 256 bytes, so the pattern
        // continues unbroken from one block to the next.
        block[index] = static_cast<char>(index * 131 + 7);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    while (byteCount > 0) {
        const std::size_t chunk = std::min(byteCount, block.size());
        out.write(block.data(), static_cast<std::streamsize>(chunk));
        // The count falls even when a write fails, so the loop ends; the stream keeps its error
        // for the check below.
        byteCount -= chunk;
    }
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

DriveTable driveCAt(const std::filesystem::path& driveRoot, const std::filesystem::path& current) {
    const std::string root = driveRoot.string();
    return DriveTable::fromEnvironment(
        [&root](const std::string& name) -> std::optional<std::string> {
            // Answers from the argument, not the process's own environment; other names count as
            // unset.
            return name == "TAVRO_DRIVE_C" ? std::optional<std::string>(root) : std::nullopt;
        },
        current);
}

}  // namespace tavro::bench
