// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "logo/blurred_psnr.hpp"
#include "logo/colour_mapping.hpp"
#include "logo/fitted_image.hpp"
#include "logo/picture_mapper.hpp"
#include "logo/pixel_refinement.hpp"

namespace tavro {

// A step's picture, whole.
struct StepPicture {
    std::vector<std::uint8_t> pixels;  // 640 x 480 palette indices, rows top first
    std::vector<std::uint8_t> file;    // the whole bitmap file
};

// The 16 colours alone, each pixel its nearest: the one step that adds no pattern of its own.
inline const DetailStep kPlainStep{PlainColours{}};

// What a step's picture came to.
struct StepMeasure {
    std::uintmax_t bytes = 0;
    // Measured only for a picture that fits.
    std::optional<double> blurredPsnr;
    // The plain step's picture fits and shows every block of the image near its tone already
    // (see kPlainBlockPsnr in step_pictures.cpp).
    bool plainSuffices = false;
};

// How pictures that fit are ranked, the better one greater: a plain picture that suffices above
// any other, then by blurred PSNR. Where the 16 colours alone already show each part of the
// image in about its tone, as on text and screenshots, any pattern only adds dots along edges
// that were right: the blurred measure sees the little tone it gains, not the dots.
struct PictureRank {
    bool plainSuffices = false;
    double blurredPsnr = 0;

    friend auto operator<=>(const PictureRank&, const PictureRank&) = default;
};

// The rank of a picture that fits; none for one over the budget.
std::optional<PictureRank> rankOf(const StepMeasure& measure);

// Every step's picture of one image, made once, by whichever thread asks first; the others wait
// for it. What a step gives depends on the step alone, so searches can run side by side and
// find the same steps as one after the other. "Better" below is by PictureRank.
//
// A step asked for with measure() is one that the search keeping the outcome records too: the
// searches ahead walk the same steps as it does. A step made with prepare() may never be asked
// for. A picture that fits is held until it is taken, or until a step asked for measures
// better: the search keeping the outcome then ends with that one or a better, in whatever order
// it records them, so the picture let go could never be the one it keeps.
class StepPictures {
  public:
    // Makes a step's content: one palette index per pixel of the image's content.
    using Content = std::function<std::vector<std::uint8_t>()>;

    // The image's light goes once the mapper and the measure have what they need of it.
    StepPictures(FittedImage image, std::uintmax_t budget);

    // The image's size and place (its light is gone).
    const FittedImage& image() const { return image_; }
    std::uintmax_t budget() const { return budget_; }

    // The measure of the step's picture, mapped as the step says, or made by `content` in the
    // calling thread when no other thread has begun it; waits while another makes it. None
    // once stopped. An error in making the picture reaches every thread that asks for it.
    std::optional<StepMeasure> measure(const DetailStep& step);
    std::optional<StepMeasure> measure(const DetailStep& step, const Content& content);
    // Makes the step's picture in the calling thread, unless another has begun it, for a search
    // that may ask for it next.
    void prepare(const DetailStep& step);

    // The picture of a measured step that fits, the caller's from here on. None when a step
    // asked for measures better, or when it has been taken.
    std::shared_ptr<const StepPicture> take(const DetailStep& step);
    // Lets go of every picture not taken: called once no search will take one.
    void letGoUntaken();

    // No step is made after this: measure() answers none, and the searches ahead end.
    void stop() { stopped_ = true; }

    PictureMapper& mapper() { return *mapper_; }
    // Once the last step has been mapped, what the mapper worked out for every pixel is let go:
    // the refinements that follow hold more than any step before them.
    void releaseMapper() { mapper_.reset(); }
    // What the refinements measure against, made by the first that asks, shared by all.
    const RefinementTarget& refinementTarget();

  private:
    struct Known {
        DetailStep step;
        std::promise<StepMeasure> made;
        std::shared_future<StepMeasure> measured = made.get_future().share();
        // Set with the picture, before `made`: the rank of a picture that fits.
        std::optional<PictureRank> rank;
        std::shared_ptr<const StepPicture> picture;
        bool askedFor = false;
    };

    // The step's entry, and whether the caller is to make it; none once stopped.
    std::pair<Known*, bool> find(const DetailStep& step, bool askedFor);
    void make(Known& known, const Content& content);
    // Under the lock: lets go of the pictures that a step asked for measures better than.
    void settle(Known& known);

    FittedImage image_;
    std::uintmax_t budget_;
    BlurredReference reference_;
    std::optional<PictureMapper> mapper_;
    std::optional<std::vector<std::uint8_t>> exact_;
    PaletteMatcher plainColours_;
    std::vector<Rgb> shown_;  // the content's colours, until the target takes them
    std::optional<RefinementTarget> target_;
    std::once_flag targetMade_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Known>> known_;
    // The highest rank of a step asked for.
    std::optional<PictureRank> bestAskedFor_;
};

}  // namespace tavro
