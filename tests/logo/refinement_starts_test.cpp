// SPDX-License-Identifier: MIT
#include "logo/refinement_starts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "logo/picture_mapper.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {
namespace {

// A grey ramp, large enough that mapping it takes longer than a thread takes to start.
FittedImage ramp() {
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    FittedImage image;
    image.content = LinearImage(kWidth, kHeight);
    image.left = (kStartupPictureWidth - kWidth) / 2;
    image.top = (kStartupPictureHeight - kHeight) / 2;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float light = static_cast<float>(x) / (kWidth - 1);
            image.content.at(x, y) = {light, light, light};
        }
    }
    return image;
}

DetailStep refinedOf(DetailStep step) {
    step.refined = true;
    return step;
}

// Each start is the picture its own step maps to, whichever thread maps it, and one taken before
// all are mapped waits for them.
TEST(RefinementStarts, EachStartIsItsStepsPictureOnceAllAreMapped) {
    const DetailStep plain{PlainColours{4}};
    const DetailStep patterns{OrderedPatterns{}};
    const DetailStep merged{OrderedPatterns{0.01F, 0.6F}};
    const std::vector<Refinement> refinements = {{refinedOf(plain), std::nullopt},
                                                 {refinedOf(patterns), patterns},
                                                 {refinedOf(merged), merged}};
    StepPictures pictures(ramp(), 60'000);
    RefinementStarts starts(pictures, refinements);
    std::vector<std::uint8_t> takenEarly;
    {
        std::latch asking(1);
        std::jthread early([&] {
            asking.count_down();
            takenEarly = starts.take(2);
        });
        std::jthread ahead([&] { starts.map(1); });
        asking.wait();
        starts.mapAll();
    }
    const FittedImage image = ramp();
    PictureMapper mapper(image.content);
    EXPECT_EQ(starts.take(1), mapper.map(patterns));
    EXPECT_EQ(takenEarly, mapper.map(merged));
}

}  // namespace
}  // namespace tavro
