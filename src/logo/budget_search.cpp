#include "logo/budget_search.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "logo/blurred_psnr.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {

namespace {

// The first weight merges only runs that bring next to nothing; each step doubles it. At the
// last, a run has to bring more than a colour's whole distance to black over several pixels,
// which leaves few runs per row.
constexpr float kFirstMergeWeight = 0.0005F;
constexpr int kMergeSteps = 14;
// The share of a row's error carried to the next as runs merge: more smooths the picture out
// along the rows, less leaves more of what the merging dropped. 60% did best on the sample
// photographs.
constexpr float kCarriedDown = 0.6F;
// Steps searched between the last step that did not fit and the first that did.
constexpr int kRefinements = 4;

class Search {
  public:
    Search(const FittedImage& image, std::uintmax_t budget)
        : image_(image), budget_(budget), reference_(image.content), mapper_(image.content) {}

    // Maps, encodes and remembers the step; true when its file fits.
    bool tryStep(const DetailStep& step) {
        const std::vector<std::uint8_t> content = mapper_.map(step);
        std::vector<std::uint8_t> pixels = composePicture(image_, content);
        std::vector<std::uint8_t> file =
            encodeRle4Bitmap(kStartupPictureWidth, kStartupPictureHeight, pixels);
        outcome_.tried.push_back({step, file.size()});
        if (file.size() > budget_) {
            return false;
        }
        const double psnr = reference_.psnr(content, plainColours_);
        // Of pictures alike, the one of the step with more detail: the least detail is tried
        // first.
        if (!outcome_.kept || psnr >= outcome_.kept->blurredPsnr) {
            outcome_.kept = KeptPicture{step, std::move(pixels), std::move(file), psnr};
        }
        return true;
    }

    BudgetOutcome take() { return std::move(outcome_); }

  private:
    const FittedImage& image_;
    std::uintmax_t budget_;
    BlurredReference reference_;
    PictureMapper mapper_;
    PaletteMatcher plainColours_;
    BudgetOutcome outcome_;
};

// The step halfway between two neighbouring steps, or nullopt when there is none. Ordered
// patterns without merging are diffusion at no strength.
std::optional<DetailStep> between(const DetailStep& more, const DetailStep& less) {
    const bool fromDiffusion =
        more.dither == Dither::Diffuse && less.dither == Dither::Ordered && less.mergeWeight == 0;
    if (more.dither == Dither::Diffuse && (less.dither == Dither::Diffuse || fromDiffusion)) {
        const float lessStrength = less.dither == Dither::Diffuse ? less.strength : 0;
        return DetailStep{Dither::Diffuse, (more.strength + lessStrength) / 2, 0};
    }
    if (more.dither != less.dither || less.mergeWeight == 0) {
        return std::nullopt;
    }
    DetailStep middle = less;
    middle.mergeWeight = more.mergeWeight == 0 ? less.mergeWeight / 2
                                               : std::sqrt(more.mergeWeight * less.mergeWeight);
    return middle;
}

}  // namespace

std::vector<DetailStep> detailSteps(Dither start) {
    std::vector<DetailStep> steps;
    if (start == Dither::Diffuse) {
        for (const float strength : {1.0F, 0.75F, 0.5F, 0.25F}) {
            steps.push_back({Dither::Diffuse, strength, 0});
        }
    }
    for (const Dither dither : {Dither::Ordered, Dither::None}) {
        if (dither == Dither::Ordered && start == Dither::None) {
            continue;
        }
        steps.push_back({dither, 0, 0});
        // Some diffusion goes on down the rows as runs merge, when the start allows it.
        const float carried =
            dither == Dither::Ordered && start == Dither::Diffuse ? kCarriedDown : 0.0F;
        float weight = kFirstMergeWeight;
        for (int step = 0; step < kMergeSteps; ++step, weight *= 2) {
            steps.push_back({dither, carried, weight});
        }
    }
    return steps;
}

BudgetOutcome fitToBudget(const FittedImage& image, Dither start, std::uintmax_t budget) {
    Search search(image, budget);
    const std::vector<DetailStep> steps = detailSteps(start);
    // The least detail first: when even that is over the budget, nothing fits, and the other
    // steps need not be tried.
    if (!search.tryStep(steps.back())) {
        return search.take();
    }
    std::size_t first = 0;
    while (first + 1 < steps.size() && !search.tryStep(steps[first])) {
        ++first;
    }
    if (first > 0) {
        // Halve the gap to the step that did not fit, keeping the side that fits.
        DetailStep over = steps[first - 1];
        DetailStep fits = steps[first];
        for (int refinement = 0; refinement < kRefinements; ++refinement) {
            const std::optional<DetailStep> middle = between(over, fits);
            if (!middle) {
                break;
            }
            (search.tryStep(*middle) ? fits : over) = *middle;
        }
    }
    return search.take();
}

}  // namespace tavro
