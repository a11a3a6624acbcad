// SPDX-License-Identifier: MIT
#pragma once

// Disk images made and read back by Debian's own FAT tools (dosfstools, mtools, fdisk), the
// independent side of every image test.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_run.hpp"

namespace tavro::testing {

// Read in one go: images run to tens of MiB.
inline std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// `count` bytes from `offset` of a file (fewer at its end).
inline std::string fileRange(const std::filesystem::path& file, std::uint64_t offset,
                             std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A fresh folder for images and the files copied into them, removed at the end.
class ImageFolder {
  public:
    ImageFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavro-image-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = pattern;
    }
    ~ImageFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ImageFolder(const ImageFolder&) = delete;
    ImageFolder& operator=(const ImageFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// What fsck.fat -n may say of a volume after a crash: that its FATs differ (the first one is
// ahead) and that some clusters are used by no file; the lines it says besides, which are damage.
// This rests on fsck.fat's wording of those two findings, so callers name its version.
inline std::string unexpectedFsckLines(const std::string& report) {
    static const std::regex allowed(
        R"(fsck\.fat .*|FATs differ but appear to be intact\.|  Using first FAT\.|)"
        R"(Reclaimed [0-9]+ unused clusters? \([0-9]+ bytes\)\.|Leaving filesystem unchanged\.|)"
        R"(.*: [0-9]+ files, [0-9]+/[0-9]+ clusters|)");
    std::string unexpected;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, allowed)) {
            unexpected += line + "\n";
        }
    }
    return unexpected;
}

// One FAT volume in an image file: a bare one (a floppy's image) or one partition of a disk,
// filled and read back with mtools and checked with fsck.fat.
class FatDisk {
  public:
    // mkfs.fat over the whole file, `kib` KiB long; `options` such as {"-F", "12", "-n", "WIN31"}.
    static FatDisk bare(const std::filesystem::path& file, std::uint64_t kib,
                        const std::vector<std::string>& options) {
        std::filesystem::remove(file);
        std::vector<std::string> arguments{"mkfs.fat", "-C"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(file.string());
        arguments.push_back(std::to_string(kib));
        runToolOrFail(arguments);
        return FatDisk(file, 0);
    }

    // A disk of `mib` MiB partitioned by the sfdisk script `layout`, with the partition that
    // starts at sector `firstSector`, `sectors` long, formatted by mkfs.fat with `options`.
    static FatDisk partitioned(const std::filesystem::path& file, std::uint64_t mib,
                               const std::string& layout, std::uint64_t firstSector,
                               std::uint64_t sectors, const std::vector<std::string>& options) {
        std::filesystem::remove(file);
        { std::ofstream create(file, std::ios::binary); }
        std::filesystem::resize_file(file, mib << 20);
        runToolOrFail({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", file.string()}, layout);
        return format(file, firstSector, sectors, options);
    }

    // mkfs.fat on the partition at `firstSector` of an already partitioned disk.
    static FatDisk format(const std::filesystem::path& file, std::uint64_t firstSector,
                          std::uint64_t sectors, const std::vector<std::string>& options) {
        std::vector<std::string> arguments{"mkfs.fat", "--offset", std::to_string(firstSector)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(file.string());
        arguments.push_back(std::to_string(sectors / 2));
        runToolOrFail(arguments);
        return FatDisk(file, firstSector * 512);
    }

    // A volume already in `file`, `offset` bytes in.
    static FatDisk existing(const std::filesystem::path& file, std::uint64_t offset) {
        return FatDisk(file, offset);
    }

    const std::filesystem::path& file() const { return file_; }
    std::uint64_t offset() const { return offset_; }
    // What mtools' -i takes: the image, and the volume's offset after "@@".
    std::string mtoolsImage() const { return file_.string() + "@@" + std::to_string(offset_); }

    // Copies `bytes` in as `dosPath` ("WINDOWS/WIN.COM"), making the folders on the way.
    void put(const std::string& dosPath, const std::string& bytes,
             const std::filesystem::path& scratch) const {
        const std::size_t slash = dosPath.rfind('/');
        if (slash != std::string::npos) {
            makeFolders(dosPath.substr(0, slash));
        }
        const std::filesystem::path source = scratch / "mcopy.source";
        writeBytes(source, bytes);
        runToolOrFail({"mcopy", "-o", "-i", mtoolsImage(), source.string(), "::" + dosPath});
    }
    // Copies the host file in, keeping its modification time.
    void putFile(const std::filesystem::path& source, const std::string& dosPath) const {
        runToolOrFail({"mcopy", "-m", "-o", "-i", mtoolsImage(), source.string(), "::" + dosPath});
    }
    void makeFolders(const std::string& dosPath) const {
        std::string sofar;
        std::size_t start = 0;
        while (start <= dosPath.size()) {
            std::size_t end = dosPath.find('/', start);
            if (end == std::string::npos) {
                end = dosPath.size();
            }
            sofar += (sofar.empty() ? "" : "/") + dosPath.substr(start, end - start);
            if (runTool({"mdir", "-b", "-i", mtoolsImage(), "::" + sofar}).status != 0) {
                runToolOrFail({"mmd", "-i", mtoolsImage(), "::" + sofar});
            }
            start = end + 1;
        }
    }
    // The file's bytes as mtools reads them; nullopt when it is not there.
    std::optional<std::string> read(const std::string& dosPath) const {
        const ToolRun run = runTool({"mtype", "-i", mtoolsImage(), "::" + dosPath});
        if (run.status != 0) {
            return std::nullopt;
        }
        return run.output;
    }
    // "NAME.EXT" (or "NAME") of every entry of a folder, hidden ones too, as mdir lists them:
    // the 8.3 name in its first twelve columns.
    std::vector<std::string> names(const std::string& dosFolder) const {
        const std::string listing =
            runToolOrFail({"mdir", "-a", "-i", mtoolsImage(), "::" + dosFolder});
        std::vector<std::string> found;
        if (listing.find("Directory for") == std::string::npos) {
            ADD_FAILURE() << "no \"Directory for\" line in what " << toolVersion("mdir")
                          << " printed:\n"
                          << listing;
        }
        bool inEntries = false;
        std::size_t start = 0;
        while (start < listing.size()) {
            std::size_t end = listing.find('\n', start);
            if (end == std::string::npos) {
                end = listing.size();
            }
            const std::string line = listing.substr(start, end - start);
            start = end + 1;
            if (line.rfind("Directory for", 0) == 0) {
                inEntries = true;
                continue;
            }
            if (!inEntries || line.size() < 12 || line[0] == ' ' || line[8] != ' ') {
                continue;
            }
            const auto trimmed = [](std::string text) {
                text.erase(text.find_last_not_of(' ') + 1);
                return text;
            };
            std::string name = trimmed(line.substr(0, 8));
            const std::string extension = trimmed(line.substr(9, 3));
            if (name == "." || name == "..") {
                continue;
            }
            if (!extension.empty()) {
                name += "." + extension;
            }
            found.push_back(name);
        }
        return found;
    }

    // The free bytes that mdir counts in the FAT ("1 454 080 bytes free").
    std::uint64_t freeBytes() const {
        const std::string listing = runToolOrFail({"mdir", "-i", mtoolsImage(), "::"});
        const std::size_t end = listing.find(" bytes free");
        if (end == std::string::npos) {
            ADD_FAILURE() << "no \" bytes free\" in what " << toolVersion("mdir") << " printed:\n"
                          << listing;
            return 0;
        }
        std::string digits;
        for (std::size_t at = listing.rfind('\n', end) + 1; at < end; ++at) {
            if (listing[at] >= '0' && listing[at] <= '9') {
                digits += listing[at];
            }
        }
        return digits.empty() ? 0 : std::stoull(digits);
    }

    // fsck.fat -n on a copy of the volume alone (it takes no offset): its exit status and what
    // it printed.
    ToolRun check(const std::filesystem::path& scratch) const {
        const std::string all = fileBytes(file_);
        const std::filesystem::path volume = scratch / "fsck.volume";
        writeBytes(volume, all.substr(std::min<std::size_t>(offset_, all.size())));
        ToolRun run = runTool({"fsck.fat", "-n", volume.string()});
        std::filesystem::remove(volume);
        return run;
    }

  private:
    FatDisk(std::filesystem::path file, std::uint64_t offset)
        : file_(std::move(file)), offset_(offset) {}

    std::filesystem::path file_;
    std::uint64_t offset_;
};

}  // namespace tavro::testing
