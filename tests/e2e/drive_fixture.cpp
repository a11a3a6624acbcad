#include "e2e/drive_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tavro::e2e {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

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
        writeFile(root() / "PICS" / picture, std::string("RLE picture ") + std::string(picture));
    }
}

std::map<std::string, std::uint64_t> folderDigest(const std::filesystem::path& root) {
    std::map<std::string, std::uint64_t> digest;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        // FNV-1a over the contents: enough to tell a changed file in a test.
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (unsigned char byte : readFile(entry.path())) {
            hash = (hash ^ byte) * 0x100000001b3ULL;
        }
        digest[entry.path().lexically_relative(root).generic_string()] = hash;
    }
    return digest;
}

}  // namespace tavro::e2e
