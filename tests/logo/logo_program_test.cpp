// SPDX-License-Identifier: MIT
#include "logo/logo_program.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/messages.hpp"
#include "core/text.hpp"
#include "logo/budget_search.hpp"
#include "logo/detail_step.hpp"
#include "logo/logo_fixture.hpp"
#include "picture/picture_reasons.hpp"
#include "picture/startup_picture.hpp"
#include "platform/host/descriptor.hpp"
#include "support/bitmap_files.hpp"
#include "support/failure_of.hpp"

namespace tavro {
namespace {

using testing::Bytes;
using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

namespace fs = std::filesystem;

// Every pixel a colour of its own: far too much detail for the budget at full diffusion. A
// quarter of the picture, so that the many steps it takes stay quick.
FittedImage noisyImage() {
    FittedImage image;
    image.content = LinearImage(kStartupPictureWidth / 2, kStartupPictureHeight / 2);
    image.left = kStartupPictureWidth / 4;
    image.top = kStartupPictureHeight / 4;
    std::mt19937 random(60000);
    std::uniform_real_distribution<float> unit(0, 1);
    for (LinearRgb& pixel : image.content.pixels) {
        pixel = {unit(random), unit(random), unit(random)};
    }
    return image;
}

TEST(BudgetSteps, StartAtTheGivenDitherAndOnlyWeaken) {
    const std::vector<DetailStep> fromDiffuse = detailSteps(Dither::Diffuse);
    ASSERT_FALSE(fromDiffuse.empty());
    EXPECT_EQ(fromDiffuse.front(), (DetailStep{Diffused{1}}));
    // Diffusion weakens, then patterns come, then runs merge more and more, then no patterns.
    const auto rank = [](const DetailStep& step) {
        return std::holds_alternative<Diffused>(step.kind)          ? 0
               : std::holds_alternative<OrderedPatterns>(step.kind) ? 1
               : std::holds_alternative<PlainColours>(step.kind)    ? 2
                                                                    : 3;
    };
    for (std::size_t at = 1; at < fromDiffuse.size(); ++at) {
        const DetailStep& before = fromDiffuse[at - 1];
        const DetailStep& step = fromDiffuse[at];
        EXPECT_LE(rank(before), rank(step)) << at;
        if (rank(before) == 0 && rank(step) == 0) {
            EXPECT_LT(std::get<Diffused>(step.kind).strength,
                      std::get<Diffused>(before.kind).strength)
                << at;
        } else if (rank(before) == rank(step)) {
            EXPECT_GT(*runWeight(step), *runWeight(before)) << at;
        }
    }
    EXPECT_EQ(rank(fromDiffuse.back()), 2);
    for (const DetailStep& step : detailSteps(Dither::Ordered)) {
        EXPECT_TRUE(rank(step) == 1 || rank(step) == 2) << describeStep(step);
    }
    for (const DetailStep& step : detailSteps(Dither::None)) {
        EXPECT_EQ(rank(step), 2) << describeStep(step);
    }
    EXPECT_EQ(detailSteps(Dither::Ordered).front(), (DetailStep{OrderedPatterns{}}));
    // Errors go down the rows only when the start was diffusion.
    for (const DetailStep& step : detailSteps(Dither::Ordered)) {
        if (const auto* ordered = std::get_if<OrderedPatterns>(&step.kind)) {
            EXPECT_EQ(ordered->carriedDown, 0) << describeStep(step);
        }
    }
    EXPECT_GT(std::get<OrderedPatterns>(fromDiffuse[6].kind).carriedDown, 0)
        << describeStep(fromDiffuse[6]);
}

TEST(BudgetSteps, NoiseThatDoesNotFitAtFullDiffusionEndsWeakerAndFits) {
    const FittedImage image = noisyImage();
    const std::uintmax_t budget = 30'000;
    const BudgetOutcome outcome = fitToBudget(image, Dither::Diffuse, budget);
    ASSERT_GE(outcome.tried.size(), 3U);
    // The least detail and the rows first.
    EXPECT_EQ(outcome.tried[0].step, detailSteps(Dither::Diffuse).back());
    EXPECT_TRUE(std::holds_alternative<RowPatterns>(outcome.tried[1].step.kind));
    ASSERT_TRUE(outcome.kept);
    const KeptPicture& kept = *outcome.kept;
    EXPECT_NE(kept.step, outcome.tried[0].step);
    // Full diffusion was tried and did not fit.
    const auto full = std::find_if(
        outcome.tried.begin(), outcome.tried.end(),
        [](const TriedStep& tried) { return tried.step == detailSteps(Dither::Diffuse).front(); });
    ASSERT_NE(full, outcome.tried.end());
    EXPECT_GT(full->bytes, budget);
    EXPECT_LE(kept.file.size(), budget);
    EXPECT_GT(kept.file.size(), budget * 9 / 10);
    EXPECT_EQ(testing::failureOf(checkMadePicture(kept.file, kept.pixels, budget)), std::nullopt);
    EXPECT_TRUE(std::isfinite(kept.blurredPsnr));
    // Of the steps that fit, the one kept shows the most.
    bool keptWasTried = false;
    for (const TriedStep& tried : outcome.tried) {
        keptWasTried = keptWasTried || (tried.step == kept.step && tried.bytes == kept.file.size());
        EXPECT_EQ(tried.blurredPsnr.has_value(), tried.bytes <= budget) << describeStep(tried.step);
        EXPECT_LE(tried.blurredPsnr.value_or(0), kept.blurredPsnr) << describeStep(tried.step);
    }
    EXPECT_TRUE(keptWasTried);

    // Started without patterns, no step brings them in.
    const BudgetOutcome plain = fitToBudget(image, Dither::None, budget);
    ASSERT_TRUE(plain.kept);
    for (const TriedStep& tried : plain.tried) {
        EXPECT_TRUE(std::holds_alternative<PlainColours>(tried.step.kind))
            << describeStep(tried.step);
    }
}

TEST(BudgetSteps, NothingFitsATinyBudget) {
    // The least detail shows each row in one colour or mix: three runs and an end of line in
    // the rows above and below the image, two more where the image stands beside the bars.
    const BudgetOutcome outcome = fitToBudget(noisyImage(), Dither::Diffuse, 3000);
    EXPECT_FALSE(outcome.kept);
    // The least detail and the rows did not fit, so nothing else was tried.
    ASSERT_EQ(outcome.tried.size(), 2U);
    EXPECT_EQ(outcome.tried[0].step, detailSteps(Dither::Diffuse).back());
    EXPECT_EQ(outcome.tried[0].bytes, 118U + 480 * 8 + 240 * 4 / 2 + 2);
    EXPECT_TRUE(std::holds_alternative<RowPatterns>(outcome.tried[1].step.kind));
    EXPECT_GT(outcome.tried[1].bytes, 3000U);
}

TEST(MadePictureCheck, CatchesAFileThatIsNotThePicture) {
    FittedImage image;
    image.content = LinearImage(8, 8, LinearRgb{1, 0, 0});
    image.left = 316;
    image.top = 236;
    const BudgetOutcome outcome = fitToBudget(image, Dither::Diffuse, kDefaultBudget);
    ASSERT_TRUE(outcome.kept);
    Bytes file = outcome.kept->file;
    EXPECT_EQ(testing::failureOf(checkMadePicture(file, outcome.kept->pixels, kDefaultBudget)),
              std::nullopt);
    EXPECT_EQ(testing::failureOf(checkMadePicture(file, outcome.kept->pixels, 100)),
              picture_reasons::tooLarge(file.size(), 100));
    // The colour of the last run (before the end of line and the end of bitmap) changed: still
    // a valid picture, but not the one made.
    file[file.size() - 5] ^= 0x11;
    EXPECT_EQ(testing::failureOf(checkMadePicture(file, outcome.kept->pixels, kDefaultBudget)),
              "its pixels decode differently");
    file.resize(file.size() - 2);
    EXPECT_EQ(testing::failureOf(checkMadePicture(file, outcome.kept->pixels, kDefaultBudget)),
              std::string(picture_reasons::kNoEndOfBitmap));
}

class LogoRunTest : public ::testing::Test {
  protected:
    CommandLineReply run(std::vector<std::string> arguments) {
        std::vector<std::string_view> views(arguments.begin(), arguments.end());
        return runLogo(views);
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // A small 24-bit bitmap of four coloured blocks, which our decoder reads and which fits
    // the budget at the first step.
    std::string blocksBitmap(const std::string& name) {
        Bytes rows;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool right = x >= 32;
                const bool top = y >= 24;  // rows are stored bottom first
                rows.insert(rows.end(), {static_cast<std::uint8_t>(right ? 200 : 0),
                                         static_cast<std::uint8_t>(top ? 160 : 40),
                                         static_cast<std::uint8_t>(right && top ? 255 : 90)});
            }
        }
        writeBytes(folder_ / name, testing::bitmapFile(64, 48, 24, 0, {}, rows));
        return path(name);
    }
    void expectOnly(const std::vector<std::string>& names) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }

    TempFolder folder_;
};

// The report goes to standard error: without a terminal only the result line, with --verbose
// every step and the one kept before it, with --quiet nothing. Standard output stays empty.
TEST_F(LogoRunTest, WritesThePictureAndReportsOnStandardError) {
    const std::string input = blocksBitmap("blocks.bmp");
    const CommandLineReply result = run({input, path("OUT.RLE")});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
    const Bytes file = readBytes(folder_ / "OUT.RLE");
    const std::string wrote = "Wrote " + path("OUT.RLE") + ": " + withThousands(file.size()) +
                              " of 60,000 bytes, blurred PSNR ";
    EXPECT_TRUE(result.standardError.starts_with(wrote)) << result.standardError;
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
        << result.standardError;
    EXPECT_EQ(
        testing::failureOf(checkStartupPicture(decodeBitmap(file), file.size(), kDefaultBudget)),
        std::nullopt);
    testing::expectImageMagickAgrees(folder_ / "OUT.RLE");
    expectOnly({"blocks.bmp", "OUT.RLE"});

    const CommandLineReply verbose = run({"--verbose", input, path("OUT.RLE")});
    ASSERT_EQ(verbose.exitStatus, 0) << verbose.standardError;
    EXPECT_EQ(verbose.standardOutput, "");
    EXPECT_TRUE(verbose.standardError.starts_with("Steps:\n")) << verbose.standardError;
    EXPECT_NE(verbose.standardError.find("   diffuse 100%\n"), std::string::npos);
    const std::size_t kept = verbose.standardError.find("\nKept: ");
    ASSERT_NE(kept, std::string::npos) << verbose.standardError;
    EXPECT_NE(verbose.standardError.find("\n" + wrote, kept + 1), std::string::npos)
        << verbose.standardError;

    const CommandLineReply quiet = run({"--quiet", input, path("OUT.RLE")});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.standardError + quiet.standardOutput, "");
    EXPECT_EQ(readBytes(folder_ / "OUT.RLE"), file);
}

TEST_F(LogoRunTest, ReplacedOutputKeepsItsPermissionsWithoutSpecialBits) {
    const std::string input = blocksBitmap("blocks.bmp");
    writeBytes(folder_ / "OUT.RLE", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(chmod(path("OUT.RLE").c_str(), 04750), 0);
    ASSERT_EQ(run({input, path("OUT.RLE")}).exitStatus, 0);
    struct stat status {};
    ASSERT_EQ(stat(path("OUT.RLE").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750U);
    EXPECT_NE(readBytes(folder_ / "OUT.RLE"), (Bytes{'o', 'l', 'd'}));
    testing::expectImageMagickAgrees(folder_ / "OUT.RLE");
}

TEST_F(LogoRunTest, FailuresLeaveTheOutputAsItWas) {
    const std::string input = blocksBitmap("blocks.bmp");
    const Bytes old = {'o', 'l', 'd'};
    writeBytes(folder_ / "OUT.RLE", old);
    writeBytes(folder_ / "notes.txt", old);
    // Two rows of RLE4 that stop before their end-of-bitmap mark.
    writeBytes(folder_ / "cut.rle", testing::bitmapFile(4, 2, 4, 2, testing::distinctPalette(4),
                                                        {4, 0x01, 0, 0, 4, 0x23}));
    fs::create_directory(folder_ / "folder.rle");
    const std::string out = path("OUT.RLE");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {"nothing_fits",
         {"--budget", "3000", input, out},
         "tavro-logo: " + out +
             ": no picture fits in 3,000 bytes; the smallest came to 3,960 bytes\n"},
        {"budget_of_one_byte",
         {"--budget", "1", input, out},
         "tavro-logo: " + out + ": no picture fits in 1 byte; the smallest came to 3,960 bytes\n"},
        {"missing_input",
         {path("missing.png"), out},
         "tavro-logo: " + path("missing.png") +
             ": cannot read the file: No such file or directory\n"},
        {"input_is_a_folder",
         {path("folder.rle"), out},
         "tavro-logo: " + path("folder.rle") + ": not a regular file\n"},
        {"input_not_an_image",
         {path("notes.txt"), out},
         "tavro-logo: " + path("notes.txt") + ": not an image in PNG, JPEG, GIF, WebP or BMP\n"},
        {"input_cut_short",
         {path("cut.rle"), out},
         "tavro-logo: " + path("cut.rle") +
             ": cannot decode the image: " + std::string(picture_reasons::kNoEndOfBitmap) + "\n"},
        {"output_is_a_folder",
         {input, path("folder.rle")},
         "tavro-logo: " + path("folder.rle") + ": is a folder\n"},
        {"output_folder_missing",
         {input, path("none/OUT.RLE")},
         "tavro-logo: " + path("none/OUT.RLE") +
             ": cannot write the picture: No such file or directory\n"},
        {"windows_folder_missing",
         {"--windows", path("WINDOWS"), input, out},
         "tavro-logo: " + path("WINDOWS/SYSTEM/WIN.CNF") +
             ": cannot read the file: No such file or directory\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const CommandLineReply result = run(testCase.arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, testCase.line);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(readBytes(folder_ / "OUT.RLE"), old);
        expectOnly({"blocks.bmp", "OUT.RLE", "notes.txt", "cut.rle", "folder.rle"});
    }
}

// An output that is the input under another name, a link that leads nowhere or to a folder, a
// block device, or another user's link to a device is refused before anything is written, and is
// left as it was.
TEST_F(LogoRunTest, OutputThatIsTheInputOrNoFileNorStreamIsRefused) {
    const std::string input = blocksBitmap("c.bmp");
    const Bytes original = readBytes(input);
    fs::create_directory(folder_ / "x");
    ASSERT_EQ(link(input.c_str(), path("hard.bmp").c_str()), 0);
    fs::create_symlink("missing.rle", folder_ / "nowhere.rle");
    fs::create_symlink("x", folder_ / "folder.rle");
    // A device that a run that wrongly follows the link writes to at once, without waiting.
    fs::create_symlink("/dev/null", folder_ / "theirs.rle");
    // Only root can make a device or give a link to another user.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(mknod(path("disk.rle").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
        ASSERT_EQ(lchown(path("theirs.rle").c_str(), 65534, 65534), 0);
    }
    const auto cannotWrite = [](std::string_view why) {
        return std::string(messages::kLogoCannotWrite) + ": " + std::string(why);
    };
    const struct {
        const char* name;
        std::string output;
        std::string reason;
        bool needsRoot = false;
    } cases[] = {
        {"same_path", input, cannotWrite(messages::kLogoOutputIsInput)},
        {"dot_slash_form", path("./c.bmp"), cannotWrite(messages::kLogoOutputIsInput)},
        {"dot_dot_form", path("x/../c.bmp"), cannotWrite(messages::kLogoOutputIsInput)},
        {"hard_link", path("hard.bmp"), cannotWrite(messages::kLogoOutputIsInput)},
        {"link_to_nowhere", path("nowhere.rle"), cannotWrite(messages::kLogoLinkLeadsNowhere)},
        {"link_to_a_folder", path("folder.rle"), std::string(messages::kLogoIsFolder)},
        {"block_device", path("disk.rle"), cannotWrite(messages::kLogoOutputNotRegular), true},
        {"another_users_link_to_a_device", path("theirs.rle"),
         cannotWrite(messages::kLogoLinkOfAnotherUser), true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.needsRoot && !root) {
            std::printf("[  SKIPPED ] %s: needs root\n", testCase.name);
            continue;
        }
        const CommandLineReply result = run({input, testCase.output});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError,
                  "tavro-logo: " + testCase.output + ": " + testCase.reason + "\n");
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(readBytes(input), original);
    }
    EXPECT_EQ(fs::read_symlink(folder_ / "nowhere.rle"), "missing.rle");
    EXPECT_EQ(fs::read_symlink(folder_ / "folder.rle"), "x");
    EXPECT_EQ(fs::read_symlink(folder_ / "theirs.rle"), "/dev/null");
    if (root) {
        EXPECT_TRUE(fs::is_block_file(fs::symlink_status(folder_ / "disk.rle")));
    }
}

// A pipe or character device, a link to one, and a link through /proc (as /dev/stdout is,
// whatever its descriptor leads to) are written as streams: each entry stays what it was. A
// link to a regular file is replaced itself, and what it led to is left alone.
TEST_F(LogoRunTest, StreamsAreWrittenToAndLinksToFilesReplaced) {
    const std::string input = blocksBitmap("c.bmp");
    const Bytes original = readBytes(input);
    // A picture of the default budget fits in a pipe's buffer: read once the run is over.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    const Descriptor pipeReader(open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(pipeReader);
    fs::create_symlink("pipe", folder_ / "to-pipe.rle");
    fs::create_symlink("to-pipe.rle", folder_ / "to-link.rle");
    fs::create_symlink("/dev/null", folder_ / "null.rle");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const Descriptor descriptorReader(ends[0]);
    const Descriptor descriptorWriter(ends[1]);
    fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), folder_ / "descriptor.rle");
    // What a redirection to a file gives /dev/stdout: the file is written from its start.
    const Descriptor redirected(
        open(path("redirected").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_EQ(write(redirected.get(), std::string(70'000, 'x').data(), 70'000), 70'000);
    fs::create_symlink("/proc/self/fd/" + std::to_string(redirected.get()),
                       folder_ / "to-file.rle");

    const auto drained = [](const Descriptor& reader) {
        Bytes bytes;
        std::uint8_t buffer[4096];
        ssize_t got = 0;
        while ((got = read(reader.get(), buffer, sizeof buffer)) > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    };
    const struct {
        const char* name;
        std::string output;
        std::function<Bytes()> written;  // empty for /dev/null
    } cases[] = {
        {"pipe", path("pipe"), [&] { return drained(pipeReader); }},
        {"link_to_a_pipe", path("to-pipe.rle"), [&] { return drained(pipeReader); }},
        {"link_to_a_link_to_a_pipe", path("to-link.rle"), [&] { return drained(pipeReader); }},
        {"link_to_a_character_device", path("null.rle"), {}},
        {"link_to_a_descriptor_of_a_pipe", path("descriptor.rle"),
         [&] { return drained(descriptorReader); }},
        {"link_to_a_descriptor_of_a_file", path("to-file.rle"),
         [&] { return readBytes(folder_ / "redirected"); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const fs::path entry = testCase.output;
        const fs::file_status before = fs::symlink_status(entry);
        const CommandLineReply result = run({"--dither", "none", input, testCase.output});
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(fs::symlink_status(entry).type(), before.type());
        if (testCase.written) {
            const Bytes picture = testCase.written();
            EXPECT_EQ(testing::failureOf(checkStartupPicture(decodeBitmap(picture), picture.size(),
                                                             kDefaultBudget)),
                      std::nullopt);
        }
    }
    EXPECT_EQ(fs::read_symlink(folder_ / "to-link.rle"), "to-pipe.rle");
    EXPECT_EQ(fs::read_symlink(folder_ / "null.rle"), "/dev/null");

    // A link to a regular file, the input's too: the link becomes the picture, the file stays.
    fs::create_symlink("c.bmp", folder_ / "link.rle");
    const CommandLineReply linked = run({input, path("link.rle")});
    ASSERT_EQ(linked.exitStatus, 0) << linked.standardError;
    EXPECT_FALSE(fs::is_symlink(folder_ / "link.rle"));
    EXPECT_EQ(readBytes(input), original);
    testing::expectImageMagickAgrees(folder_ / "link.rle");
}

TEST_F(LogoRunTest, BudgetFromAWindowsFolderInAnyCase) {
    const std::string input = blocksBitmap("blocks.bmp");
    fs::create_directories(folder_ / "windows" / "system");
    writeBytes(folder_ / "windows" / "system" / "win.cnf", Bytes(3000, 'C'));
    writeBytes(folder_ / "windows" / "system" / "VgaLogo.Lgo", Bytes(2279, 'L'));
    const CommandLineReply result = run({"--windows", path("windows"), input, path("OUT.RLE")});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_NE(result.standardError.find(" of 60,000 bytes"), std::string::npos);
    testing::expectImageMagickAgrees(folder_ / "OUT.RLE");

    // WIN.CNF and VGALOGO.LGO that leave too little room: nothing fits.
    writeBytes(folder_ / "windows" / "system" / "win.cnf", Bytes(62000, 'C'));
    const CommandLineReply tooFull = run({"--windows", path("windows"), input, path("OUT.RLE")});
    EXPECT_EQ(tooFull.exitStatus, 1);
    EXPECT_NE(tooFull.standardError.find("no picture fits in 1,000 bytes"), std::string::npos)
        << tooFull.standardError;

    // Pieces that already fill the start file leave no budget at all: they are named instead.
    writeBytes(folder_ / "windows" / "system" / "win.cnf", Bytes(63000, 'C'));
    const CommandLineReply noRoom = run({"--windows", path("windows"), input, path("OUT.RLE")});
    EXPECT_EQ(noRoom.exitStatus, 1);
    EXPECT_EQ(noRoom.standardError,
              "tavro-logo: " + path("windows") +
                  ": no room for a picture: WIN.CNF (63,000 bytes) and VGALOGO.LGO (2,279 bytes) "
                  "already take 65,279 of the 65,279 bytes a start file can have\n");
}

// ImageMagick's 8-bit RLE bitmaps of a width that is not a multiple of 4 have runs into each
// row's padding: as an image to convert, such a file is read.
TEST_F(LogoRunTest, ARunLengthBitmapWithRunsIntoItsPaddingIsRead) {
    testing::makeImage({"-size", "37x21", "gradient:orange-navy", "-colors", "12", "-type",
                        "palette", "-compress", "RLE"},
                       "bmp3:" + path("odd.bmp"));
    const CommandLineReply result = run({path("odd.bmp"), path("OUT.RLE")});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    testing::expectImageMagickAgrees(folder_ / "OUT.RLE");
}

// An image in the palette's own colours is shown exactly, whatever rounding the blur leaves.
TEST_F(LogoRunTest, AnImageShownExactlySaysSo) {
    Bytes rows;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // VGA red, blue and bright yellow, stored blue first.
            const Rgb colour = x < 320   ? Rgb{170, 0, 0}
                               : y < 240 ? Rgb{255, 255, 85}
                                         : Rgb{0, 0, 170};
            rows.insert(rows.end(), {colour.blue, colour.green, colour.red});
        }
    }
    writeBytes(folder_ / "vga.bmp", testing::bitmapFile(640, 480, 24, 0, {}, rows));
    const CommandLineReply result = run({"--verbose", path("vga.bmp"), path("OUT.RLE")});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_NE(result.standardError.find("blurred PSNR exact\n"), std::string::npos)
        << result.standardError;
    // The steps that show it exactly say so too, instead of the blur's rounding noise: no figure
    // of 100 dB or more, which no picture with a pixel off reaches.
    EXPECT_FALSE(std::regex_search(result.standardError, std::regex("[0-9]{3,}\\.[0-9] dB")))
        << result.standardError;
    EXPECT_NE(result.standardError.find(" bytes  exact "), std::string::npos)
        << result.standardError;
}

// Without a terminal the preview is a misused command line, answered before anything is written.
TEST_F(LogoRunTest, PreviewWithoutATerminalIsAMisuseAndWritesNothing) {
    const std::string input = blocksBitmap("blocks.bmp");
    const CommandLineReply result = run({"--preview", input, path("OUT.RLE")});
    EXPECT_EQ(result.exitStatus, 2);
    // Worded as every other misuse: the problem, the usage and where to read more.
    EXPECT_EQ(result.standardError,
              "tavro-logo: " + std::string(messages::kLogoPreviewNeedsTerminal) +
                  "\nUsage: tavro-logo [options] INPUT OUTPUT.RLE\n"
                  "Try 'tavro-logo --help' for more.\n");
    EXPECT_FALSE(fs::exists(folder_ / "OUT.RLE"));
}

TEST_F(LogoRunTest, MisuseIsAnsweredBeforeAnyFileIsTouched) {
    const CommandLineReply result = run({"--dither", "lots", path("in.png"), path("OUT.RLE")});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.standardError.find(logoUsageLine()), std::string::npos);
    expectOnly({});
}

// The sample photographs, each to a picture within the default budget that ImageMagick reads as
// we do.
class SamplePhoto : public LogoRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SamplePhoto, BecomesAPictureWithinTheDefaultBudget) {
    const std::optional<fs::path> photo = testing::samplePhoto(GetParam());
    if (!photo) {
        GTEST_SKIP() << "no sample photographs (tests/logo/fetch-samples.sh could not get them)";
    }
    const CommandLineReply result = run({photo->string(), path("PHOTO.RLE")});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const Bytes file = readBytes(folder_ / "PHOTO.RLE");
    EXPECT_LE(file.size(), kDefaultBudget);
    // Near the budget: the search used the room it had (refining the pixels gives some back).
    EXPECT_GT(file.size(), kDefaultBudget * 8 / 10);
    testing::expectImageMagickAgrees(folder_ / "PHOTO.RLE");
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePhoto,
                         ::testing::Values("astronaut.png", "chelsea.png", "coffee.png"));

}  // namespace
}  // namespace tavro
