// SPDX-License-Identifier: MIT
#include "logo/budget_search.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "logo/blurred_psnr.hpp"
#include "logo/colour_mapping.hpp"
#include "logo/colour_space.hpp"
#include "logo/image_loading.hpp"
#include "logo/logo_fixture.hpp"
#include "logo/picture_mapper.hpp"
#include "logo/step_pictures.hpp"
#include "logo/worker_threads.hpp"
#include "picture/bitmap.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {
namespace {

// An image of `width` x `height` from sRGB bytes, centred on the picture.
FittedImage centred(int width, int height, const std::function<Rgb(int x, int y)>& colourAt) {
    FittedImage image;
    image.content = LinearImage(width, height);
    image.left = (kStartupPictureWidth - width) / 2;
    image.top = (kStartupPictureHeight - height) / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.content.at(x, y) = linearFromSrgb(colourAt(x, y));
        }
    }
    return image;
}

std::uint8_t between(int from, int to, int y, int height) {
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * y / double(height - 1)));
}

// Navy at the top to orange at the bottom, mixed in sRGB as ImageMagick's gradient does.
FittedImage gradient() {
    return centred(kStartupPictureWidth, kStartupPictureHeight, [](int, int y) {
        return Rgb{between(0, 255, y, kStartupPictureHeight),
                   between(0, 165, y, kStartupPictureHeight),
                   between(128, 0, y, kStartupPictureHeight)};
    });
}

// Flat colours on white: a VGA blue block, an orange (255,128,0) disc that no mix of the 16
// matches, and a purple bar.
FittedImage flatLogo() {
    return centred(240, 160, [](int x, int y) {
        if ((x - 170) * (x - 170) + (y - 80) * (y - 80) < 45 * 45) {
            return Rgb{255, 128, 0};
        }
        if (x >= 20 && x < 100 && y >= 30 && y < 130) {
            return Rgb{0, 0, 170};
        }
        if (y >= 140 && y < 150) {
            return Rgb{120, 40, 160};
        }
        return Rgb{255, 255, 255};
    });
}

// A grey ramp from black at the top to white at the bottom, 320 x 240, with soft noise in each
// channel (drawn every 3.2 pixels and blended between): here the refined ordered patterns with
// runs merged and nothing carried down, a step of --dither ordered, do best.
FittedImage noisyGrey() {
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    constexpr double kCell = 3.2;
    constexpr int kCellsAcross = static_cast<int>(kWidth / kCell) + 2;
    constexpr int kCellsDown = static_cast<int>(kHeight / kCell) + 2;
    std::mt19937 random(21);
    std::normal_distribution<double> noise(0, 14);
    std::vector<double> cells(static_cast<std::size_t>(kCellsAcross * kCellsDown * 3));
    for (double& value : cells) {
        value = noise(random);
    }
    return centred(kWidth, kHeight, [&cells](int x, int y) {
        const double across = x / kCell;
        const double down = y / kCell;
        const int left = static_cast<int>(across);
        const int top = static_cast<int>(down);
        const double right = across - left;
        const double below = down - top;
        const auto cell = [&cells](int column, int row, int channel) {
            return cells[static_cast<std::size_t>((row * kCellsAcross + column) * 3 + channel)];
        };
        std::uint8_t channels[3];
        for (int channel = 0; channel < 3; ++channel) {
            const double blended = (1 - below) * ((1 - right) * cell(left, top, channel) +
                                                  right * cell(left + 1, top, channel)) +
                                   below * ((1 - right) * cell(left, top + 1, channel) +
                                            right * cell(left + 1, top + 1, channel));
            channels[channel] = static_cast<std::uint8_t>(
                std::clamp(std::lround(255.0 * y / (kHeight - 1) + blended), 0L, 255L));
        }
        return Rgb{channels[0], channels[1], channels[2]};
    });
}

// 240 x 180 pixels from the middle of the sample coffee photograph.
std::optional<FittedImage> coffeeCrop() {
    const std::optional<std::filesystem::path> photo = testing::samplePhoto("coffee.png");
    if (!photo) {
        return std::nullopt;
    }
    const LoadedImage loaded = loadFittedImage(testing::readBytes(*photo), Placement::Fit, 0);
    const FittedImage* whole = loaded ? &*loaded : nullptr;
    if (whole == nullptr) {
        return std::nullopt;
    }
    return centred(240, 180, [whole](int x, int y) {
        return srgbFromLinear(whole->content.at(x + 200, y + 150));
    });
}

// Strokes one pixel wide, as of text: light grey on black, which the 16 colours alone show a
// little darker and any pattern dots. With `patch`, also a 48 x 48 square of the same grey,
// which the 16 colours alone show in the wrong tone; with `paper`, dark grey strokes on warm
// near-white paper, which the 16 colours alone show as white, by little but all over.
FittedImage strokes(bool patch, bool paper = false) {
    return centred(192, 128, [patch, paper](int x, int y) {
        const Rgb stroke = paper ? Rgb{40, 40, 40} : Rgb{200, 200, 200};
        if (patch && x >= 136 && x < 184 && y >= 72 && y < 120) {
            return stroke;
        }
        const int across = x % 8;
        const int down = y % 14;
        const bool upright = across == 2 && down >= 3 && down < 12;
        const bool level = down == 7 && across >= 2 && across < 6;
        // The page keeps a margin, as pages do: between strokes the paper is nowhere flat.
        if ((upright || level) && (!paper || x < 96)) {
            return stroke;
        }
        return paper ? Rgb{248, 246, 240} : Rgb{0, 0, 0};
    });
}

// The size of the file of the plain step's picture.
std::uintmax_t plainBytes(const FittedImage& image) {
    PictureMapper mapper(image.content);
    return encodeRle4Bitmap(kStartupPictureWidth, kStartupPictureHeight,
                            composePicture(image, mapper.map(kPlainStep)))
        .size();
}

// The blurred PSNR of the first step of `start` that fits, walked from the most detail: what a
// mode that goes no further than its own steps would keep at the least.
std::optional<double> simplestFit(const FittedImage& image, Dither start, std::uintmax_t budget) {
    PictureMapper mapper(image.content);
    for (const DetailStep& step : detailSteps(start)) {
        const std::vector<std::uint8_t> content = mapper.map(step);
        const std::vector<std::uint8_t> file = encodeRle4Bitmap(
            kStartupPictureWidth, kStartupPictureHeight, composePicture(image, content));
        if (file.size() <= budget) {
            return BlurredReference(image.content).psnr(content, PaletteMatcher());
        }
    }
    return std::nullopt;
}

// Each image within its budget: the figure the kept picture reaches at least, the file within
// the budget and exactly the pixels kept, and never below what a simpler mode makes at the same
// budget: --dither none and ordered as the program runs them, and the first fit of each mode's
// own steps.
TEST(BudgetSearch, KeptPicturesReachTheirFiguresWithinTheBudget) {
    const std::optional<FittedImage> coffee = coffeeCrop();
    struct Case {
        const char* name;
        std::optional<FittedImage> image;
        std::uintmax_t budget;
        double leastPsnr;
    };
    // Measured: the gradient 24.9 dB (the rows, 3,960 bytes), the logo 23.5 dB (its orange lies
    // outside all that the 16 colours mix), the noisy grey 33.5 dB (32.8 without the spare bytes
    // spent, 31.0 when the search also leaves out --dither ordered's own steps), the coffee crop
    // 31.8 dB (27.7 without the spare bytes spent); the figures leave a little room for rounding
    // on other machines.
    const Case cases[] = {
        {"gradient", gradient(), 10'000, 24.7},
        {"flat_logo", flatLogo(), 8'000, 23.3},
        {"noisy_grey", noisyGrey(), 8'000, 33.2},
        {"coffee_crop", coffee, 12'000, 31.5},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (!testCase.image) {
            std::printf("no sample photographs: %s skipped\n", testCase.name);
            continue;
        }
        const BudgetOutcome outcome =
            fitToBudget(*testCase.image, Dither::Diffuse, testCase.budget);
        ASSERT_TRUE(outcome.kept);
        const KeptPicture& kept = *outcome.kept;
        EXPECT_GE(kept.blurredPsnr, testCase.leastPsnr);
        EXPECT_LE(kept.file.size(), testCase.budget);
        const DecodedBitmap decoded = decodeBitmap(kept.file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->pixels, kept.pixels);
        for (const Dither start : {Dither::None, Dither::Ordered, Dither::Diffuse}) {
            const std::optional<double> simple =
                simplestFit(*testCase.image, start, testCase.budget);
            ASSERT_TRUE(simple) << ditherName(start);
            EXPECT_GE(kept.blurredPsnr, *simple) << ditherName(start);
        }
        for (const Dither start : {Dither::None, Dither::Ordered}) {
            const BudgetOutcome simpler = fitToBudget(*testCase.image, start, testCase.budget);
            ASSERT_TRUE(simpler.kept) << ditherName(start);
            EXPECT_GE(kept.blurredPsnr, simpler.kept->blurredPsnr)
                << ditherName(start) << " kept " << describeStep(simpler.kept->step);
        }
    }
}

// The searches run side by side, but their steps are told and listed as one search after the
// other would try them: the least detail and the rows first, then diffusion held in light, in
// linear RGB and by sRGB, then runs chosen by light, then the patterns and colours, and the
// refined pictures last. A second run tries the same steps and keeps the same file.
TEST(BudgetSearch, StepsAreToldAndListedSearchBySearch) {
    const FittedImage image = noisyGrey();
    constexpr std::uintmax_t kBudget = 20'000;
    std::vector<TriedStep> told;
    const BudgetOutcome outcome = fitToBudget(image, Dither::Diffuse, kBudget,
                                              [&](const TriedStep& step) { told.push_back(step); });
    ASSERT_TRUE(outcome.kept);
    const auto same = [](const std::vector<TriedStep>& one, const std::vector<TriedStep>& other) {
        return std::equal(one.begin(), one.end(), other.begin(), other.end(),
                          [](const TriedStep& first, const TriedStep& second) {
                              return first.step == second.step && first.bytes == second.bytes &&
                                     first.blurredPsnr == second.blurredPsnr;
                          });
    };
    EXPECT_TRUE(same(told, outcome.tried));
    ASSERT_GE(outcome.tried.size(), 3U);
    EXPECT_EQ(outcome.tried[0].step, detailSteps(Dither::Diffuse).back());
    EXPECT_TRUE(std::holds_alternative<RowPatterns>(outcome.tried[1].step.kind));
    const auto rank = [](const DetailStep& step) {
        if (step.refined) {
            return 4;
        }
        if (const auto* linear = std::get_if<LinearDiffusion>(&step.kind)) {
            return linear->bySrgb ? 1 : 0;
        }
        return std::holds_alternative<LightRuns>(step.kind) ? 2 : 3;
    };
    for (std::size_t at = 3; at < outcome.tried.size(); ++at) {
        EXPECT_LE(rank(outcome.tried[at - 1].step), rank(outcome.tried[at].step))
            << describeStep(outcome.tried[at].step) << " after "
            << describeStep(outcome.tried[at - 1].step);
    }
    EXPECT_TRUE(outcome.tried.back().step.refined);
    const BudgetOutcome again = fitToBudget(image, Dither::Diffuse, kBudget);
    EXPECT_TRUE(same(again.tried, outcome.tried));
    ASSERT_TRUE(again.kept);
    EXPECT_EQ(again.kept->file, outcome.kept->file);
}

// Rounded shapes on light grey, their edges antialiased (4 x 4 samples a pixel): flat areas
// where the steps that merge runs measure almost alike, so that the walk's next step, made
// ahead and never asked for, can measure best.
FittedImage antialiasedShapes() {
    const auto inside = [](double x, double y) {
        const auto roundedBox = [&] {
            const double dx = std::max({40.0 - x, x - 200.0, 0.0});
            const double dy = std::max({40.0 - y, y - 160.0, 0.0});
            return x > 20 && x < 220 && y > 20 && y < 180 && dx * dx + dy * dy < 400;
        };
        if ((x - 300) * (x - 300) + (y - 200) * (y - 200) < 60 * 60) {
            return Rgb{32, 128, 64};
        }
        if (y < 280 && y > 190 + (x < 160 ? (160 - x) : (x - 160)) * 0.9 && x > 60 && x < 260) {
            return Rgb{255, 208, 0};
        }
        if (roundedBox()) {
            return Rgb{208, 32, 32};
        }
        return Rgb{240, 240, 240};
    };
    return centred(400, 300, [&](int x, int y) {
        double sums[3] = {};
        for (int sample = 0; sample < 16; ++sample) {
            const Rgb colour = inside(x + (sample % 4 + 0.5) / 4, y + (sample / 4 + 0.5) / 4);
            sums[0] += colour.red;
            sums[1] += colour.green;
            sums[2] += colour.blue;
        }
        return Rgb{static_cast<std::uint8_t>(std::lround(sums[0] / 16)),
                   static_cast<std::uint8_t>(std::lround(sums[1] / 16)),
                   static_cast<std::uint8_t>(std::lround(sums[2] / 16))};
    });
}

// Lets the calling thread, and the threads it starts, run on the first `cores` of the cores it
// may use, while it lives.
class OnCores {
  public:
    explicit OnCores(unsigned cores) {
        sched_getaffinity(0, sizeof allowed_, &allowed_);
        cpu_set_t some;
        CPU_ZERO(&some);
        unsigned taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &allowed_)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        }
        sched_setaffinity(0, sizeof some, &some);
    }
    OnCores(const OnCores&) = delete;
    OnCores& operator=(const OnCores&) = delete;
    ~OnCores() { sched_setaffinity(0, sizeof allowed_, &allowed_); }

  private:
    cpu_set_t allowed_;
};

// The searches run side by side, yet every run keeps the same picture, byte for byte, on one
// core, two and all: whichever step ends first, the picture kept is whole and the same. At
// these budgets each mode halves between steps whose pictures measure almost alike; ordered
// once lost its picture here on every run on two cores. (scripts/logo-repeats runs the program
// a thousand times.)
TEST(BudgetSearch, EveryRunKeepsTheSamePictureOnAnyNumberOfCores) {
    const FittedImage image = antialiasedShapes();
    struct Case {
        Dither start;
        std::uintmax_t budget;
        int runs;
    };
    const Case cases[] = {
        {Dither::None, 6'000, 6},
        {Dither::Ordered, 7'000, 10},
        {Dither::Diffuse, 7'000, 1},
    };
    const unsigned all = coresToWorkOn();
    if (all < 2) {
        std::printf("one core to work on: the searches never run side by side here\n");
    }
    for (const Case& testCase : cases) {
        SCOPED_TRACE(ditherName(testCase.start));
        std::optional<KeptPicture> first;
        for (const unsigned cores : {1U, 2U, all}) {
            SCOPED_TRACE(cores);
            const OnCores on(cores);
            for (int run = 0; run < testCase.runs; ++run) {
                const BudgetOutcome outcome = fitToBudget(image, testCase.start, testCase.budget);
                ASSERT_TRUE(outcome.kept);
                if (!first) {
                    first = outcome.kept;
                    ASSERT_LE(first->file.size(), testCase.budget);
                    const DecodedBitmap decoded = decodeBitmap(first->file);
                    ASSERT_TRUE(decoded);
                    EXPECT_EQ(decoded->pixels, first->pixels);
                    continue;
                }
                ASSERT_EQ(outcome.kept->file, first->file) << "run " << run;
                EXPECT_EQ(outcome.kept->pixels, first->pixels);
                EXPECT_EQ(outcome.kept->step, first->step);
            }
        }
    }
}

// With --dither none and ordered nothing is refined or spent after the search: the picture kept
// is the step that halving between the last step over the budget and the first that fits found
// near the budget. Measured: 5,688 and 5,668 bytes; the walk's own steps alone give 5,532 and
// 5,580, and halving towards the step that fits instead of the one over gives 5,612 for none.
// (On the sample photographs with ordered, halving takes the picture from 55,000 bytes to
// 59,500.)
TEST(BudgetSearch, HalvingBetweenTwoStepsSpendsTheBudget) {
    const FittedImage image = antialiasedShapes();
    struct Case {
        Dither start;
        std::uintmax_t budget;
    };
    for (const Case& testCase : {Case{Dither::None, 5'700}, Case{Dither::Ordered, 5'700}}) {
        SCOPED_TRACE(ditherName(testCase.start));
        const BudgetOutcome outcome = fitToBudget(image, testCase.start, testCase.budget);
        ASSERT_TRUE(outcome.kept);
        const std::vector<DetailStep> walked = detailSteps(testCase.start);
        EXPECT_EQ(std::ranges::find(walked, outcome.kept->step), walked.end())
            << describeStep(outcome.kept->step) << " is one of the walk's own steps";
        EXPECT_LE(outcome.kept->file.size(), testCase.budget);
        EXPECT_GE(outcome.kept->file.size(), testCase.budget * 99 / 100);
    }
}

// A picture that the palette shows exactly is the same picture whichever step makes it, so the
// step named is the plainest that shows it, not one that merged runs: of pictures alike, the
// one tried last is kept, and the least detail is tried first.
TEST(BudgetSearch, AnExactPictureIsNamedAsThePlainestStep) {
    const FittedImage image = centred(160, 120, [](int x, int y) {
        if (x < 60) {
            return Rgb{0, 0, 170};
        }
        return y < 50 ? Rgb{255, 255, 255} : Rgb{170, 0, 0};
    });
    for (const Dither start : {Dither::None, Dither::Ordered, Dither::Diffuse}) {
        SCOPED_TRACE(ditherName(start));
        const BudgetOutcome outcome = fitToBudget(image, start, 60'000);
        ASSERT_TRUE(outcome.kept);
        EXPECT_TRUE(std::isinf(outcome.kept->blurredPsnr));
        EXPECT_EQ(outcome.kept->step, (DetailStep{PlainColours{}}))
            << describeStep(outcome.kept->step);
    }
}

// A diffusion strength, or none for a step that is neither diffusion nor plain ordered patterns
// (diffusion at no strength).
std::optional<float> strengthOf(const DetailStep& step) {
    if (const auto* diffused = std::get_if<Diffused>(&step.kind)) {
        return diffused->strength;
    }
    const auto* ordered = std::get_if<OrderedPatterns>(&step.kind);
    return ordered && ordered->mergeWeight == 0 ? std::optional<float>(0) : std::nullopt;
}

bool near(float one, float other) {
    return std::abs(one - other) <= 1e-6F * std::max(std::abs(one), std::abs(other));
}

// Whether `step` lies half way between a step tried before it that went over the budget and
// one that fit: half way between two diffusion strengths, at the geometric middle of two weights
// of its family, or at half the weight after none.
bool isMiddle(const DetailStep& step, const std::vector<TriedStep>& before, std::uintmax_t budget) {
    for (const TriedStep& over : before) {
        for (const TriedStep& fits : before) {
            if (over.bytes <= budget || fits.bytes > budget) {
                continue;
            }
            if (const auto* diffused = std::get_if<Diffused>(&step.kind)) {
                const std::optional<float> more = strengthOf(over.step);
                const std::optional<float> less = strengthOf(fits.step);
                if (more && less && near(diffused->strength, (*more + *less) / 2)) {
                    return true;
                }
                continue;
            }
            if (!sameFamily(over.step, step) || !sameFamily(fits.step, step)) {
                continue;
            }
            const float moreWeight = *runWeight(over.step);
            const float lessWeight = *runWeight(fits.step);
            if (near(*runWeight(step),
                     moreWeight == 0 ? lessWeight / 2 : std::sqrt(moreWeight * lessWeight))) {
                return true;
            }
        }
    }
    return false;
}

// Between the last step of a walk that went over and the first that fit, the halving tries the
// middle: every step of the walks' kinds that no walk lists is such a middle of steps tried
// before it. The gradient halves between diffusion strengths, the noise between merge weights.
TEST(BudgetSearch, HalvingTriesTheMiddleOfTheLastOverAndTheFirstThatFits) {
    std::vector<DetailStep> walked;
    for (const Dither start : {Dither::None, Dither::Ordered, Dither::Diffuse}) {
        const std::vector<DetailStep> steps = detailSteps(start);
        walked.insert(walked.end(), steps.begin(), steps.end());
    }
    struct Case {
        FittedImage image;
        std::uintmax_t budget;
    };
    int strengths = 0;
    int weights = 0;
    for (const Case& testCase : {Case{gradient(), 30'000}, Case{noisyGrey(), 20'000}}) {
        const BudgetOutcome outcome = fitToBudget(testCase.image, Dither::Diffuse, testCase.budget);
        for (auto tried = outcome.tried.begin(); tried != outcome.tried.end(); ++tried) {
            const DetailStep& step = tried->step;
            const bool walkedKind = std::holds_alternative<Diffused>(step.kind) ||
                                    std::holds_alternative<OrderedPatterns>(step.kind) ||
                                    std::holds_alternative<PlainColours>(step.kind);
            if (step.refined || !walkedKind || std::ranges::find(walked, step) != walked.end()) {
                continue;
            }
            EXPECT_TRUE(isMiddle(step, {outcome.tried.begin(), tried}, testCase.budget))
                << describeStep(step);
            ++(std::holds_alternative<Diffused>(step.kind) ? strengths : weights);
        }
    }
    EXPECT_GT(strengths, 0);
    EXPECT_GT(weights, 0);
}

// The plain picture is kept whenever it fits and every part of it is near the image's tone,
// though patterns measure better by the blurred PSNR: they only dot the strokes. Where one part
// is off in tone, or a flat area a little, or the plain picture is over the budget, the best by
// blurred PSNR is kept.
TEST(BudgetSearch, APlainPictureNearTheImagesToneEverywhereIsKept) {
    const FittedImage text = strokes(false);
    struct Case {
        const char* name;
        FittedImage image;
        std::uintmax_t budget;
        bool plainKept;
    };
    const Case cases[] = {
        {"strokes", text, 60'000, true},
        {"strokes_and_a_grey_square", strokes(true), 60'000, false},
        {"strokes_on_near_white_paper", strokes(false, true), 60'000, false},
        {"strokes_plain_over_the_budget", text, plainBytes(text) - 1, false},
    };
    for (const Case& testCase : cases) {
        for (const Dither start : {Dither::Ordered, Dither::Diffuse}) {
            SCOPED_TRACE(std::string(testCase.name) + ", " + std::string(ditherName(start)));
            const BudgetOutcome outcome = fitToBudget(testCase.image, start, testCase.budget);
            ASSERT_TRUE(outcome.kept);
            EXPECT_EQ(outcome.kept->step == kPlainStep, testCase.plainKept)
                << describeStep(outcome.kept->step);
            double best = 0;
            for (const TriedStep& tried : outcome.tried) {
                best = std::max(best, tried.blurredPsnr.value_or(0));
            }
            if (testCase.plainKept) {
                EXPECT_LT(outcome.kept->blurredPsnr, best - 1);
            } else {
                EXPECT_EQ(outcome.kept->blurredPsnr, best);
            }
        }
    }
}

}  // namespace
}  // namespace tavro
