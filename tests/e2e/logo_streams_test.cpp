// SPDX-License-Identifier: MIT
// tavro-logo of this build on standard streams: "-" for INPUT and OUTPUT, a descriptor named as
// OUTPUT, and the report on standard error, on a terminal and off one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "e2e/drive_fixture.hpp"
#include "e2e/plain_run.hpp"
#include "e2e/pty_harness.hpp"
#include "picture/bitmap.hpp"
#include "picture/startup_picture.hpp"
#include "support/failure_of.hpp"

namespace tavro::e2e {
namespace {

namespace fs = std::filesystem;

// A 24-bit bitmap of 32 x 24 pixels in two colours: small enough to go through a pipe at once.
std::string twoColourBitmap() {
    const int width = 32;
    const int height = 24;
    std::string rows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rows += x < width / 2 ? std::string("\x20\x80\xff", 3) : std::string("\x90\x30\x10", 3);
        }
    }
    const auto le32 = [](std::uint32_t value) {
        return std::string{static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    };
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(rows.size());
    return "BM" + le32(size) + le32(0) + le32(54) + le32(40) + le32(width) + le32(height) +
           std::string("\1\0\x18\0", 4) + std::string(24, '\0') + rows;
}

// tavro-logo with `arguments`, `input` on its standard input through a pipe (it fits in the
// pipe's buffer), its standard output and error read from pipes; with `readerGone` nothing
// reads its standard output.
PlainRun runWithInput(const std::vector<std::string>& arguments, const std::string& input,
                      bool readerGone = false) {
    const std::string program = TAVRO_LOGO_BINARY;
    int inPipe[2];
    int outPipe[2];
    int errPipe[2];
    EXPECT_EQ(pipe(inPipe), 0);
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    EXPECT_EQ(write(inPipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(inPipe[1]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    if (readerGone) {
        close(outPipe[0]);
        outPipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(inPipe[0], STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    return collectRun(child, outPipe[0], errPipe[0]);
}

std::optional<std::string> startupPictureFault(const std::string& file) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    return testing::failureOf(checkStartupPicture(decodeBitmap(bytes), bytes.size(), 60'000));
}

// Standard output carries the picture and nothing else; the one line of the report is on
// standard error. A descriptor named as OUTPUT is written to the same way, and a picture read
// from standard input is the one read from the file.
TEST(LogoStreams, StandardInputAndOutputAndADescriptorAsOutput) {
    TemporaryFolder folder;
    const std::string bitmap = twoColourBitmap();
    writeFile(folder.path() / "in.bmp", bitmap);
    const PlainRun fromFile = runWithInput({(folder.path() / "in.bmp").string(), "-"}, "");
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(startupPictureFault(fromFile.out), std::nullopt);
    EXPECT_TRUE(fromFile.err.starts_with("Wrote standard output: ")) << fromFile.err;
    EXPECT_EQ(std::count(fromFile.err.begin(), fromFile.err.end(), '\n'), 1) << fromFile.err;

    const PlainRun piped = runWithInput({"-", "-"}, bitmap);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, fromFile.out);

    const PlainRun descriptor = runWithInput({"--quiet", "-", "/dev/fd/1"}, bitmap);
    ASSERT_EQ(descriptor.status, 0) << descriptor.err;
    EXPECT_EQ(descriptor.err, "");
    EXPECT_EQ(descriptor.out, fromFile.out);

    // A reader that went away is a picture not written, said as such, not a silent end.
    const PlainRun readerGone = runWithInput({"-", "-"}, bitmap, true);
    EXPECT_EQ(readerGone.status, 1);
    EXPECT_EQ(readerGone.err,
              "tavro-logo: standard output: cannot write the picture: Broken pipe\n");

    // What is not an image says so, and standard output gets nothing.
    const PlainRun notAnImage = runWithInput({"-", "-"}, "hello");
    EXPECT_EQ(notAnImage.status, 1);
    EXPECT_EQ(notAnImage.out, "");
    EXPECT_EQ(notAnImage.err,
              "tavro-logo: standard input: not an image in PNG, JPEG, GIF, WebP or BMP\n");
}

// On a terminal the report is one line that is rewritten: the image being read, the steps, and
// at last the result in its place, with no list of steps.
TEST(LogoStreams, OnATerminalOneLineIsRewrittenUntilTheResult) {
    TemporaryFolder folder;
    writeFile(folder.path() / "in.bmp", twoColourBitmap());
    LaunchOptions options;
    options.program = TAVRO_LOGO_BINARY;
    options.workingDirectory = folder.path();
    options.arguments = {"in.bmp", "OUT.RLE"};
    options.expectedChanges = {folder.path()};
    PtySession session(options);
    const std::optional<ProcessEnd> end = session.waitExit(60s);
    ASSERT_TRUE(end && end->exitStatus == 0) << session.output();
    session.drainOutput();
    EXPECT_TRUE(session.output().starts_with("\rReading in.bmp ...\r")) << session.output();
    EXPECT_NE(session.output().find(" bytes  "), std::string::npos) << session.output();
    EXPECT_EQ(session.output().find("Steps:"), std::string::npos) << session.output();
    EXPECT_TRUE(session.rowText(1).starts_with("Wrote OUT.RLE: ")) << session.screenText();
    EXPECT_EQ(session.rowText(2), std::string(80, ' '));
    EXPECT_TRUE(fs::exists(folder.path() / "OUT.RLE"));
}

}  // namespace
}  // namespace tavro::e2e
