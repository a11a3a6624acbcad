// SPDX-License-Identifier: MIT
#include "logo/step_pictures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logo/colour_space.hpp"
#include "picture/bitmap.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {
namespace {

// A grey ramp, 64 x 48, centred: the steps below measure apart.
FittedImage ramp() {
    FittedImage image;
    image.content = LinearImage(64, 48);
    image.left = (kStartupPictureWidth - 64) / 2;
    image.top = (kStartupPictureHeight - 48) / 2;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float light = static_cast<float>(x) / 63.0F;
            image.content.at(x, y) = {light, light, light};
        }
    }
    return image;
}

// Content that fills the image with one palette index.
StepPictures::Content flat(std::uint8_t index) {
    return [index] { return std::vector<std::uint8_t>(64 * 48, index); };
}

// Four steps whose pictures measure from worst to best: black, then the 16 colours with ever
// less merging, then the patterns.
const DetailStep kWorst{RowPatterns{}};
const DetailStep kPoor{PlainColours{4}};
const DetailStep kFair{PlainColours{}};
const DetailStep kBest{OrderedPatterns{}};

// A picture that fits stays the caller's to take unless a step asked for measures better: a
// step only made ahead (prepare) may never be asked for, so it takes nothing away, even when
// it measures better and is made first.
TEST(StepPictures, APictureIsLetGoOnlyForABetterOneAskedFor) {
    StepPictures pictures(ramp(), 60'000);
    const std::optional<StepMeasure> worst = pictures.measure(kWorst, flat(0));
    ASSERT_TRUE(worst && worst->blurredPsnr);
    const std::optional<StepMeasure> poor = pictures.measure(kPoor);
    ASSERT_TRUE(poor && poor->blurredPsnr);
    ASSERT_LT(*worst->blurredPsnr, *poor->blurredPsnr);
    pictures.prepare(kBest);

    // kWorst is beaten by kPoor, asked for: the search keeping the outcome keeps kPoor or better.
    EXPECT_EQ(pictures.take(kWorst), nullptr);
    // kBest measures better but was only made ahead.
    const std::shared_ptr<const StepPicture> kept = pictures.take(kPoor);
    ASSERT_NE(kept, nullptr);
    const DecodedBitmap decoded = decodeBitmap(kept->file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, kept->pixels);
    // Taken once: the picture is the caller's, and the cache holds no copy.
    EXPECT_EQ(pictures.take(kPoor), nullptr);

    // Asked for at last, kBest lets go of what it beats, and is held itself.
    const std::optional<StepMeasure> fair = pictures.measure(kFair);
    ASSERT_TRUE(fair && fair->blurredPsnr);
    const std::optional<StepMeasure> best = pictures.measure(kBest);
    ASSERT_TRUE(best && best->blurredPsnr);
    ASSERT_LT(*fair->blurredPsnr, *best->blurredPsnr);
    EXPECT_EQ(pictures.take(kFair), nullptr);
    EXPECT_NE(pictures.take(kBest), nullptr);
    // What the caller took stays whole whatever the cache lets go.
    EXPECT_EQ(kept->file.size(), poor->bytes);

    // A picture over the budget is measured by its size alone and never held.
    StepPictures tight(ramp(), 4'000);
    const std::optional<StepMeasure> over = tight.measure(kBest);
    ASSERT_TRUE(over);
    EXPECT_GT(over->bytes, 4'000U);
    EXPECT_FALSE(over->blurredPsnr);
    EXPECT_EQ(tight.take(kBest), nullptr);
}

// Grey strokes, one pixel wide, on black, 64 x 48: the 16 colours alone show them near their
// tone, and diffusion measures better by blurring the dots it adds.
FittedImage strokes() {
    FittedImage image = ramp();
    const LinearRgb grey = linearFromSrgb(Rgb{200, 200, 200});
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool stroke = (x % 8 == 2 && y % 14 >= 3 && y % 14 < 12) ||
                                (y % 14 == 7 && x % 8 >= 2 && x % 8 < 6);
            image.content.at(x, y) = stroke ? grey : LinearRgb{0, 0, 0};
        }
    }
    return image;
}

// The plain picture that suffices outranks pictures of higher PSNR, asked for before it or
// after: it lets go of those and is held itself.
TEST(StepPictures, APlainPictureThatSufficesOutranksHigherMeasures) {
    const DetailStep diffused{Diffused{1}};
    StepPictures pictures(strokes(), 60'000);
    const std::optional<StepMeasure> before = pictures.measure(diffused);
    const std::optional<StepMeasure> plain = pictures.measure(kPlainStep);
    ASSERT_TRUE(before && before->blurredPsnr && plain && plain->blurredPsnr);
    ASSERT_GT(*before->blurredPsnr, *plain->blurredPsnr);
    EXPECT_TRUE(plain->plainSuffices);
    EXPECT_FALSE(before->plainSuffices);
    const std::optional<StepMeasure> after = pictures.measure(kBest);
    ASSERT_TRUE(after && after->blurredPsnr);
    ASSERT_GT(*after->blurredPsnr, *plain->blurredPsnr);

    EXPECT_EQ(pictures.take(diffused), nullptr);
    EXPECT_EQ(pictures.take(kBest), nullptr);
    EXPECT_NE(pictures.take(kPlainStep), nullptr);
}

// Pictures alike are all held: the search keeping the outcome keeps the last of them.
TEST(StepPictures, PicturesThatMeasureAlikeAreAllHeld) {
    StepPictures pictures(ramp(), 60'000);
    const DetailStep other{PlainColours{}, true};
    ASSERT_TRUE(pictures.measure(kFair));
    ASSERT_TRUE(pictures.measure(other, [&] { return pictures.mapper().map(kFair); }));
    EXPECT_NE(pictures.take(kFair), nullptr);
    EXPECT_NE(pictures.take(other), nullptr);
}

// Once stopped, nothing more is made, and what is asked for answers none.
TEST(StepPictures, StoppedPicturesAnswerNone) {
    StepPictures pictures(ramp(), 60'000);
    ASSERT_TRUE(pictures.measure(kFair));
    pictures.stop();
    bool made = false;
    EXPECT_FALSE(pictures.measure(kBest, [&] {
        made = true;
        return std::vector<std::uint8_t>(64 * 48, 0);
    }));
    EXPECT_FALSE(made);
}

// An error in making a picture reaches whoever asks for it, and every later asker.
TEST(StepPictures, AnErrorInMakingAPictureReachesEveryAsker) {
    StepPictures pictures(ramp(), 60'000);
    const auto failing = []() -> std::vector<std::uint8_t> { throw std::runtime_error("made"); };
    EXPECT_THROW(pictures.measure(kBest, failing), std::runtime_error);
    EXPECT_THROW(pictures.measure(kBest), std::runtime_error);
}

}  // namespace
}  // namespace tavro
