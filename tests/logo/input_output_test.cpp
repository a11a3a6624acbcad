// SPDX-License-Identifier: MIT
#include "logo/input_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.hpp"
#include "logo/logo_fixture.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// "-" reads standard input to its end, a pipe as well as a file: nothing lost or repeated where
// the reads meet the pieces the room grows by.
TEST(ImageInput, StandardInputIsReadWholeFromAPipe) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65'536},
                                   std::size_t{65'537}, std::size_t{300'001}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> sent(size);
        for (std::size_t at = 0; at < size; ++at) {
            sent[at] = static_cast<std::uint8_t>(at * 7 + at / 251);
        }
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const int savedInput = dup(STDIN_FILENO);
        ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
        close(ends[0]);
        std::thread writer([&sent, writeEnd = ends[1]] {
            std::size_t written = 0;
            while (written < sent.size()) {
                const ssize_t put = write(writeEnd, sent.data() + written, sent.size() - written);
                if (put <= 0) {
                    break;
                }
                written += static_cast<std::size_t>(put);
            }
            close(writeEnd);
        });
        const Expected<ImageInput, FileProblem> input = ImageInput::open("-");
        dup2(savedInput, STDIN_FILENO);
        close(savedInput);
        ASSERT_TRUE(input) << input.failure().reason;
        const Expected<std::vector<std::uint8_t>, FileProblem> read = input->read();
        writer.join();
        ASSERT_TRUE(read) << read.failure().reason;
        EXPECT_TRUE(*read == sent);
    }
}

// A stream is opened only when the picture is ready: what the link leads to then must be what
// was looked at before the work started, or nothing is written.
TEST(PictureTarget, AStreamThatChangedMeanwhileIsNotWritten) {
    testing::TempFolder folder;
    const fs::path link = folder / "OUT.RLE";
    fs::create_symlink("/dev/null", link);
    struct stat input {};
    ASSERT_EQ(stat("/", &input), 0);
    const Expected<PictureTarget, FileProblem> target = PictureTarget::open(link.string(), input);
    ASSERT_TRUE(target);
    const std::vector<std::uint8_t> bytes{'B', 'M'};
    EXPECT_TRUE(target->write(bytes));

    fs::remove(link);
    fs::create_symlink("/dev/zero", link);
    const Expected<Success, FileProblem> written = target->write(bytes);
    ASSERT_FALSE(written);
    const FileProblem* problem = &written.failure();
    EXPECT_EQ(problem->file, link.string());
    EXPECT_EQ(problem->reason, messages::kLogoCannotWrite);
    EXPECT_EQ(problem->detail, messages::kLogoStreamChanged);
    EXPECT_EQ(fs::read_symlink(link), "/dev/zero");
}

}  // namespace
}  // namespace tavro
