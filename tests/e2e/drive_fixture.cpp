// SPDX-License-Identifier: MIT
#include "e2e/drive_fixture.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "picture/rle4_encoder.hpp"

namespace tavro::e2e {

void writeFile(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DemoDrive::DemoDrive() {
    const std::filesystem::path windows = root() / "WINDOWS";
    writeFile(windows / "WIN.COM", kWinCom);
    writeFile(windows / "SYSTEM" / "WIN.CNF", kWinCnf);
    writeFile(windows / "SYSTEM" / "VGALOGO.LGO", kVgaLogo);
    for (std::string_view picture : kPictures) {
        writeFile(root() / "PICS" / picture, pictureBytes(picture));
    }
}

std::string DemoDrive::pictureBytes(std::string_view name) {
    // One band of rows per character of the name, each in a colour taken from that character,
    // so that pictures of different names (P097 and P098) differ.
    std::vector<std::uint8_t> pixels(640 * 480, 1);
    for (std::size_t index = 0; index < name.size(); ++index) {
        const auto colour = static_cast<std::uint8_t>(static_cast<unsigned char>(name[index]) % 16);
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(index * 8 * 640), 8 * 640, colour);
    }
    const std::vector<std::uint8_t> file = encodeRle4Bitmap(640, 480, pixels);
    return std::string(file.begin(), file.end());
}

namespace {

// FNV-1a over the contents: enough to tell a changed file in a test.
std::uint64_t contentHash(const std::filesystem::path& file) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : readFile(file)) {
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    return hash;
}

// Calls `each(relativePath, hostPath, status)` for everything below `folder`, links not
// followed, so loops and links out of the tree are seen as links. Names may hold any byte.
template <typename Each>
void walk(const std::string& folder, const std::string& relative, Each& each) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(directory);
    for (const std::string& name : names) {
        const std::string hostPath = folder + "/" + name;
        const std::string relativePath = relative.empty() ? name : relative + "/" + name;
        struct stat status {};
        if (::lstat(hostPath.c_str(), &status) != 0) {
            continue;
        }
        each(relativePath, hostPath, status);
        if (S_ISDIR(status.st_mode)) {
            walk(hostPath, relativePath, each);
        }
    }
}

}  // namespace

std::map<std::string, std::uint64_t> folderDigest(const std::filesystem::path& root) {
    std::map<std::string, std::uint64_t> digest;
    auto each = [&](const std::string& relativePath, const std::string& hostPath,
                    const struct stat& status) {
        // A link to a file counts as that file, as a reader of the path sees it.
        struct stat target = status;
        if (S_ISLNK(status.st_mode) && ::stat(hostPath.c_str(), &target) != 0) {
            return;
        }
        if (S_ISREG(target.st_mode)) {
            digest[relativePath] = contentHash(hostPath);
        }
    };
    walk(root.string(), "", each);
    return digest;
}

FolderState folderState(const std::filesystem::path& root) {
    FolderState state;
    auto each = [&](const std::string& relativePath, const std::string& hostPath,
                    const struct stat& status) {
        char permissions[8];
        std::snprintf(permissions, sizeof permissions, "%04o",
                      static_cast<unsigned>(status.st_mode & 07777));
        std::string description;
        if (S_ISREG(status.st_mode)) {
            char hash[24];
            // An empty file needs no reading; folders of many thousands of them are common here.
            const std::uint64_t contents = status.st_size == 0 ? 0 : contentHash(hostPath);
            std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(contents));
            description = "file " + std::to_string(status.st_size) + " bytes, hash " + hash;
        } else if (S_ISDIR(status.st_mode)) {
            description = "folder";
        } else if (S_ISLNK(status.st_mode)) {
            std::error_code error;
            description = "link to " + std::filesystem::read_symlink(hostPath, error).string();
        } else {
            description = "special file";
        }
        state[relativePath] = description + ", mode " + permissions;
    };
    walk(root.string(), "", each);
    return state;
}

}  // namespace tavro::e2e
