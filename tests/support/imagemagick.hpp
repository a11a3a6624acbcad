// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "picture/bitmap.hpp"
#include "support/tool_run.hpp"

// ImageMagick's convert, run directly (no shell), as the independent decoder the picture tests
// compare against and as the maker of test images in other formats.
namespace tavro::testing {

// Found at configure time; see tests/CMakeLists.txt.
inline constexpr const char* kConvert = TAVRO_IMAGEMAGICK_CONVERT;

struct ConvertRun {
    int exitStatus = 127;  // 127: it could not be started or was killed
    std::vector<std::uint8_t> standardOutput;
};

// Runs convert with these arguments; its warnings go nowhere.
inline ConvertRun runConvertProgram(const std::vector<std::string>& arguments) {
    int output[2];
    if (pipe(output) != 0) {
        return {};
    }
    std::vector<char*> argv{const_cast<char*>(kConvert)};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, STDERR_FILENO);
        close(output[0]);
        close(output[1]);
        execv(kConvert, argv.data());
        _exit(127);
    }
    close(output[1]);
    ConvertRun run;
    std::vector<std::uint8_t>& bytes = run.standardOutput;
    std::uint8_t buffer[65536];
    ssize_t got = 0;
    while ((got = read(output[0], buffer, sizeof buffer)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 127;
    return run;
}

// What convert writes to standard output, or nullopt unless it ends with status 0.
inline std::optional<std::vector<std::uint8_t>> runConvert(
    const std::vector<std::string>& arguments) {
    ConvertRun run = runConvertProgram(arguments);
    if (run.exitStatus != 0) {
        return std::nullopt;
    }
    return std::move(run.standardOutput);
}

// What `convert bmp:FILE -depth 8 rgb:-` writes: red, green, blue, top row first. Only a run
// that ends with status 0 counts: what convert does with a stream it finds short (an early end
// of bitmap, say) has changed between Debian updates, from a warning to a refusal.
inline std::optional<std::vector<std::uint8_t>> imageMagickPixels(
    const std::filesystem::path& file) {
    ConvertRun run = runConvertProgram({"bmp:" + file.string(), "-depth", "8", "rgb:-"});
    if (run.exitStatus != 0 || run.standardOutput.empty()) {
        return std::nullopt;
    }
    return std::move(run.standardOutput);
}

// The convert that the tests run, with its Debian package and version.
inline std::string imageMagickVersion() {
    return toolVersion(kConvert);
}

// Our decoded pixels as red, green, blue.
inline std::vector<std::uint8_t> rgbPixels(const Bitmap& bitmap) {
    if (bitmap.bitCount == 24) {
        return bitmap.pixels;
    }
    std::vector<std::uint8_t> rgb;
    rgb.reserve(bitmap.pixels.size() * 3);
    for (const std::uint8_t index : bitmap.pixels) {
        const Rgb& colour = bitmap.palette.at(index);
        rgb.insert(rgb.end(), {colour.red, colour.green, colour.blue});
    }
    return rgb;
}

}  // namespace tavro::testing
