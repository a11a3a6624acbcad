#include "logo/logo_program.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.hpp"
#include "core/text.hpp"
#include "logo/budget_search.hpp"
#include "logo/logo_fixture.hpp"
#include "picture/picture_reasons.hpp"
#include "picture/startup_picture.hpp"
#include "support/bitmap_files.hpp"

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
    EXPECT_EQ(fromDiffuse.front(), (DetailStep{Dither::Diffuse, 1, 0}));
    // Diffusion weakens, then patterns come, then runs merge more and more, then no patterns.
    for (std::size_t at = 1; at < fromDiffuse.size(); ++at) {
        const DetailStep& before = fromDiffuse[at - 1];
        const DetailStep& step = fromDiffuse[at];
        EXPECT_GE(static_cast<int>(before.dither), static_cast<int>(step.dither)) << at;
        if (before.dither == step.dither && step.dither == Dither::Diffuse) {
            EXPECT_LT(step.strength, before.strength) << at;
        } else if (before.dither == step.dither) {
            EXPECT_GT(step.mergeWeight, before.mergeWeight) << at;
        }
    }
    for (const DetailStep& step : detailSteps(Dither::Ordered)) {
        EXPECT_NE(step.dither, Dither::Diffuse);
    }
    for (const DetailStep& step : detailSteps(Dither::None)) {
        EXPECT_EQ(step.dither, Dither::None);
    }
    EXPECT_EQ(detailSteps(Dither::Ordered).front(), (DetailStep{Dither::Ordered, 0, 0}));
    // Errors go down the rows only when the start was diffusion.
    for (const DetailStep& step : detailSteps(Dither::Ordered)) {
        EXPECT_EQ(step.strength, 0) << describeStep(step);
    }
    EXPECT_GT(detailSteps(Dither::Diffuse)[6].strength, 0)
        << describeStep(detailSteps(Dither::Diffuse)[6]);
}

TEST(BudgetSteps, NoiseThatDoesNotFitAtFullDiffusionEndsWeakerAndFits) {
    const FittedImage image = noisyImage();
    const std::uintmax_t budget = 30'000;
    const BudgetOutcome outcome = fitToBudget(image, Dither::Diffuse, budget);
    ASSERT_GE(outcome.tried.size(), 3U);
    // The least detail and the rows first.
    EXPECT_EQ(outcome.tried[0].step, detailSteps(Dither::Diffuse).back());
    EXPECT_EQ(outcome.tried[1].step.kind, StepKind::Rows);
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
    EXPECT_EQ(checkMadePicture(kept.file, kept.pixels, budget), std::nullopt);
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
        EXPECT_EQ(tried.step.dither, Dither::None);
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
    EXPECT_EQ(outcome.tried[1].step.kind, StepKind::Rows);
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
    EXPECT_EQ(checkMadePicture(file, outcome.kept->pixels, kDefaultBudget), std::nullopt);
    EXPECT_EQ(checkMadePicture(file, outcome.kept->pixels, 100),
              picture_reasons::tooLarge(file.size(), 100));
    // The colour of the last run (before the end of line and the end of bitmap) changed: still
    // a valid picture, but not the one made.
    file[file.size() - 5] ^= 0x11;
    EXPECT_EQ(checkMadePicture(file, outcome.kept->pixels, kDefaultBudget),
              "its pixels decode differently");
    file.resize(file.size() - 2);
    EXPECT_EQ(checkMadePicture(file, outcome.kept->pixels, kDefaultBudget),
              std::string(picture_reasons::kNoEndOfBitmap));
}

class LogoRunTest : public ::testing::Test {
  protected:
    LogoRun run(std::vector<std::string> arguments) {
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

TEST_F(LogoRunTest, WritesThePictureAndReportsTheSteps) {
    const std::string input = blocksBitmap("blocks.bmp");
    const LogoRun result = run({input, path("OUT.RLE")});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.standardOutput.substr(0, 7), "Steps:\n");
    EXPECT_NE(result.standardOutput.find("\n  diffuse 100%"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("\nKept: "), std::string::npos);
    const Bytes file = readBytes(folder_ / "OUT.RLE");
    const std::string wrote = "Wrote " + path("OUT.RLE") + ": " + withThousands(file.size()) +
                              " of 60,000 bytes, blurred PSNR ";
    EXPECT_NE(result.standardOutput.find(wrote), std::string::npos) << result.standardOutput;
    EXPECT_EQ(checkStartupPicture(decodeBitmap(file), file.size(), kDefaultBudget), std::nullopt);
    testing::expectImageMagickAgrees(folder_ / "OUT.RLE");
    expectOnly({"blocks.bmp", "OUT.RLE"});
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
        {"missing_input",
         {path("missing.png"), out},
         "tavro-logo: " + path("missing.png") +
             ": cannot read the file: No such file or directory\n"},
        {"input_is_a_folder",
         {path("folder.rle"), out},
         "tavro-logo: " + path("folder.rle") + ": not a regular file\n"},
        {"input_not_an_image",
         {out, out},
         "tavro-logo: " + out + ": not an image in PNG, JPEG, GIF, WebP or BMP\n"},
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
        const LogoRun result = run(testCase.arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, testCase.line);
        // Only a search prints its steps.
        EXPECT_EQ(result.standardOutput.empty(), testCase.name != std::string("nothing_fits"));
        EXPECT_EQ(readBytes(folder_ / "OUT.RLE"), old);
        expectOnly({"blocks.bmp", "OUT.RLE", "folder.rle"});
    }
}

TEST_F(LogoRunTest, BudgetFromAWindowsFolderInAnyCase) {
    const std::string input = blocksBitmap("blocks.bmp");
    fs::create_directories(folder_ / "windows" / "system");
    writeBytes(folder_ / "windows" / "system" / "win.cnf", Bytes(3000, 'C'));
    writeBytes(folder_ / "windows" / "system" / "VgaLogo.Lgo", Bytes(2279, 'L'));
    const LogoRun result = run({"--windows", path("windows"), input, path("OUT.RLE")});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_NE(result.standardOutput.find(" of 60,000 bytes"), std::string::npos);
    testing::expectImageMagickAgrees(folder_ / "OUT.RLE");

    // WIN.CNF and VGALOGO.LGO that leave too little room: nothing fits.
    writeBytes(folder_ / "windows" / "system" / "win.cnf", Bytes(62000, 'C'));
    const LogoRun tooFull = run({"--windows", path("windows"), input, path("OUT.RLE")});
    EXPECT_EQ(tooFull.exitStatus, 1);
    EXPECT_NE(tooFull.standardError.find("no picture fits in 1,000 bytes"), std::string::npos)
        << tooFull.standardError;
}

// Without a terminal the preview is a misused command line, answered before anything is written.
TEST_F(LogoRunTest, PreviewWithoutATerminalIsAMisuseAndWritesNothing) {
    const std::string input = blocksBitmap("blocks.bmp");
    const LogoRun result = run({"--preview", input, path("OUT.RLE")});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(result.standardError.starts_with(
        "tavro-logo: " + std::string(messages::kLogoPreviewNeedsTerminal) + "\n"))
        << result.standardError;
    EXPECT_FALSE(fs::exists(folder_ / "OUT.RLE"));
}

TEST_F(LogoRunTest, MisuseIsAnsweredBeforeAnyFileIsTouched) {
    const LogoRun result = run({"--dither", "lots", path("in.png"), path("OUT.RLE")});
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
    const LogoRun result = run({photo->string(), path("PHOTO.RLE")});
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
