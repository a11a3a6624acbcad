// SPDX-License-Identifier: MIT
#include "logo/logo_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "logo/logo_fixture.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_FALSE(target->write(bytes));

    fs::remove(link);
    fs::create_symlink("/dev/zero", link);
    const std::optional<FileProblem> problem = target->write(bytes);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->file, link.string());
    EXPECT_EQ(problem->reason, messages::kLogoCannotWrite);
    EXPECT_EQ(problem->detail, messages::kLogoStreamChanged);
    EXPECT_EQ(fs::read_symlink(link), "/dev/zero");
}

}  // namespace
}  // namespace tavro
