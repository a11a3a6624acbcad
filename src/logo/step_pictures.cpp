// SPDX-License-Identifier: MIT
#include "logo/step_pictures.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {

namespace {

// The plain picture suffices when no block of 32 x 32 pixels of it is further from the image,
// blurred as the eye sees it, than a PSNR of 24 dB (an error of 16 in sRGB values), and no block
// that is mostly flat further than 30 dB over its flat pixels (an error of 8). Grey text of up to
// some 50 pixels on black stays within both (28.5 dB at 15 pixels), where patterns only dot the
// strokes; photographs, drawings of colours that the 16 do not have and very dark photographs
// are at 10-18 dB. A block rather than the whole picture, because one gradient on an otherwise
// plain page would go to bands; the flat blocks, because a page of near-white paper shown as
// white is off in tone everywhere, by little but where nothing hides it (paper of sRGB 250 is
// at 34 dB, of 248, 246, 240 at 27 dB, where patterns look better).
constexpr int kPlainBlock = 32;
constexpr double kPlainBlockPsnr = 24;
constexpr float kFlatRange = 2;
constexpr double kPlainFlatPsnr = 30;

}  // namespace

std::optional<PictureRank> rankOf(const StepMeasure& measure) {
    if (!measure.blurredPsnr) {
        return std::nullopt;
    }
    return PictureRank{measure.plainSuffices, *measure.blurredPsnr};
}

StepPictures::StepPictures(FittedImage image, std::uintmax_t budget)
    : image_(std::move(image)),
      budget_(budget),
      reference_(image_.content),
      mapper_(std::in_place, image_.content),
      exact_(exactContent(image_.content)) {
    // From here on only the content's size and place are read, by the mapper too; the
    // refinements count each pixel's error against its colour in sRGB.
    shown_ = shownContent(image_.content);
    image_.content.pixels = std::vector<LinearRgb>();
}

const RefinementTarget& StepPictures::refinementTarget() {
    std::call_once(targetMade_,
                   [this] { target_.emplace(reference_.blurred(), std::move(shown_)); });
    return *target_;
}

std::optional<StepMeasure> StepPictures::measure(const DetailStep& step) {
    return measure(step, [&] { return mapper_->map(step); });
}

std::optional<StepMeasure> StepPictures::measure(const DetailStep& step, const Content& content) {
    const auto [known, mine] = find(step, true);
    if (known == nullptr) {
        return std::nullopt;
    }
    if (mine) {
        make(*known, content);
    }
    return known->measured.get();
}

void StepPictures::prepare(const DetailStep& step) {
    const auto [known, mine] = find(step, false);
    if (mine) {
        make(*known, [&] { return mapper_->map(step); });
    }
}

std::pair<StepPictures::Known*, bool> StepPictures::find(const DetailStep& step, bool askedFor) {
    const std::lock_guard lock(mutex_);
    if (stopped_) {
        return {nullptr, false};
    }
    for (const std::unique_ptr<Known>& known : known_) {
        if (known->step == step) {
            if (askedFor && !known->askedFor) {
                known->askedFor = true;
                settle(*known);
            }
            return {known.get(), false};
        }
    }
    auto& made = known_.emplace_back(std::make_unique<Known>());
    made->step = step;
    made->askedFor = askedFor;
    return {made.get(), true};
}

void StepPictures::make(Known& known, const Content& content) {
    try {
        const std::vector<std::uint8_t> indices = content();
        auto picture = std::make_shared<StepPicture>();
        picture->pixels = composePicture(image_, indices);
        picture->file =
            encodeRle4Bitmap(kStartupPictureWidth, kStartupPictureHeight, picture->pixels);
        StepMeasure measure;
        measure.bytes = picture->file.size();
        if (measure.bytes <= budget_) {
            // Where the picture shows the image exactly, rounding in the blur still leaves some
            // 150 dB of noise to measure; the pixels themselves tell, so that the step's line
            // and the closing line both say so.
            const bool exact = exact_ && std::ranges::equal(indices, *exact_);
            if (exact) {
                measure.blurredPsnr = std::numeric_limits<double>::infinity();
                measure.plainSuffices = known.step == kPlainStep;
            } else if (known.step == kPlainStep) {
                const BlurredReference::WithBlocks measured =
                    reference_.psnrWithBlocks(indices, plainColours_, kPlainBlock, kFlatRange);
                measure.blurredPsnr = measured.psnr;
                measure.plainSuffices = measured.worstBlockPsnr >= kPlainBlockPsnr &&
                                        measured.worstFlatBlockPsnr >= kPlainFlatPsnr;
            } else {
                measure.blurredPsnr = reference_.psnr(indices, plainColours_);
            }
            const std::lock_guard lock(mutex_);
            known.rank = rankOf(measure);
            known.picture = std::move(picture);
            settle(known);
        }
        known.made.set_value(measure);
    } catch (...) {
        known.made.set_exception(std::current_exception());
    }
}

void StepPictures::settle(Known& known) {
    if (!known.rank) {
        return;
    }
    if (known.askedFor && (!bestAskedFor_ || *known.rank > *bestAskedFor_)) {
        bestAskedFor_ = known.rank;
        for (const std::unique_ptr<Known>& other : known_) {
            if (other->picture && *other->rank < *bestAskedFor_) {
                other->picture.reset();
            }
        }
    }
    if (bestAskedFor_ && *known.rank < *bestAskedFor_) {
        known.picture.reset();
    }
}

std::shared_ptr<const StepPicture> StepPictures::take(const DetailStep& step) {
    const std::lock_guard lock(mutex_);
    for (const std::unique_ptr<Known>& known : known_) {
        if (known->step == step) {
            return std::exchange(known->picture, nullptr);
        }
    }
    return nullptr;
}

void StepPictures::letGoUntaken() {
    const std::lock_guard lock(mutex_);
    for (const std::unique_ptr<Known>& known : known_) {
        known->picture.reset();
    }
}

}  // namespace tavro
