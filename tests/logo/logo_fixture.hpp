// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "picture/bitmap.hpp"
#include "support/imagemagick.hpp"

namespace tavro::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder for one test's files, removed with them.
class TempFolder {
  public:
    // mkdtemp replaces the six X's inside the string it is given, so the pattern has to be a
    // writable buffer, and the name actually created is known only after the call.
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavro-logo-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = pattern;
    }
    ~TempFolder() {
        // With an error code remove_all reports trouble there rather than by throwing, as an
        // exception leaving a destructor would end the whole test run.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would hold the same path, and the first of the two to go would remove the folder
    // under the other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Replaces what the file held. The unnamed stream is closed at the end of the statement, so the
// bytes can be read back as soon as this returns.
inline void writeBytes(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Stream buffer iterators hand over each byte, white space included. A file that cannot be opened
// gives no bytes rather than an error.
inline Bytes readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes an image file with ImageMagick from its arguments, the output file last.
inline void makeImage(std::vector<std::string> arguments, const std::filesystem::path& file) {
    arguments.push_back(file.string());
    // A failed ASSERT leaves only this function: the calling test runs on.
    ASSERT_TRUE(runConvert(arguments).has_value())
        << testing::imageMagickVersion() << " could not make " << file
        << " (scripts/install-deps installs it)";
}

// ImageMagick decodes the picture file pixel for pixel as our decoder does.
inline void expectImageMagickAgrees(const std::filesystem::path& file) {
    const DecodedBitmap ours = decodeBitmap(readBytes(file));
    ASSERT_TRUE(ours) << file << ": " << ours.failure();
    const std::optional<Bytes> theirs = imageMagickPixels(file);
    ASSERT_TRUE(theirs) << file << ": " << testing::imageMagickVersion()
                        << " read nothing or did not end with status 0";
    const Bytes mine = rgbPixels(*ours);
    // The sizes must match first: mismatch walks the second range for as long as the first lasts.
    ASSERT_EQ(mine.size(), theirs->size()) << file;
    const auto [at, other] = std::mismatch(mine.begin(), mine.end(), theirs->begin());
    // Three bytes make a pixel, so byte 1925 is in pixel 641, reported as 1,1 in rows of 640.
    const auto pixel = static_cast<std::size_t>(at - mine.begin()) / 3;
    EXPECT_TRUE(at == mine.end()) << file << ": pixel " << pixel % 640 << "," << pixel / 640
                                  << " differs";
}

// A sample photograph from the build tree (see fetch-samples.sh), or nullopt when the photos
// could not be had.
inline std::optional<std::filesystem::path> samplePhoto(const std::string& name) {
    const std::filesystem::path photo = std::filesystem::path(TAVRO_SAMPLES_DIR) / name;
    if (!std::filesystem::exists(photo)) {
        return std::nullopt;
    }
    return photo;
}

}  // namespace tavro::testing
