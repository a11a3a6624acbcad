// SPDX-License-Identifier: MIT
#include "logo/budget_search.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "logo/blurred_psnr.hpp"
#include "logo/pixel_refinement.hpp"
#include "logo/shared_work.hpp"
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
// Diffusion in light holds runs first at this, in squared linear RGB, and doubles it: at the
// last, a pixel keeps its run against any colour but the farthest.
constexpr float kFirstHold = 0.0005F;
constexpr int kHoldSteps = 13;
// Passes of pixel refinement over the picture kept: most of the gain comes in the first two.
constexpr int kRefinementPasses = 10;
// Beside the kept picture's own family, the best pictures of this many others are refined too:
// refining lifts some families far more than others (a dark sky's ordered patterns from 24.3 to
// 28.2 dB, past the row patterns that had won at 27.0), so the best before refining is not
// always the best after. Two added about a fifth to a 512 x 512 photograph's time; five took
// the sky to 28.9 dB but nothing else further on the bench images.
constexpr std::size_t kOtherFamiliesRefined = 2;
// A step over the budget by at most 1/kRefinableOver of it is refined too: refining took away
// 5-20% of the bytes on the sample photographs.
constexpr std::uintmax_t kRefinableOver = 5;
// Runs chosen by their light: the first weight, in squared sRGB values, merges almost nothing
// on a photograph; each step doubles it, up to a few runs per row.
constexpr float kFirstLightWeight = 0.00002F;
constexpr int kLightSteps = 20;
// The share of each row's error carried to the next: 90% did better on smooth drawings before
// the pixels were refined, 60% on photographs; after refining 60% alone is worth its time.
constexpr float kLightCarriedDown = 0.6F;

// The threads beside this one that map and refine pictures: the searches beside the first
// number six, the refinements four.
unsigned helperThreads() {
    return coresToWorkOn() - 1;
}

// What a step's picture came to. The pixels and file are held only for a picture that fits,
// and only until the search has taken them.
struct Evaluated {
    std::uintmax_t bytes = 0;
    std::optional<double> blurredPsnr;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> file;
};
using Pending = std::shared_future<std::shared_ptr<Evaluated>>;

// Every step's picture, made once, by whichever thread asks first; the others wait for it.
// What a step gives depends on the step alone, so the searches can run side by side and find
// the same steps as one after the other.
class StepPictures {
  public:
    StepPictures(const FittedImage& image, std::uintmax_t budget)
        : image_(image),
          budget_(budget),
          reference_(image.content),
          mapper_(std::in_place, image.content),
          exact_(exactContent(image.content)) {}

    std::uintmax_t budget() const { return budget_; }
    PictureMapper& mapper() { return *mapper_; }
    // What a search ahead meets once nothing is wanted of it any more.
    struct Stopped {};
    // No step is made after this: a search ahead that asks for one stops.
    void stop() { stopped_ = true; }
    // Once the last step has been mapped, what the mapper worked out for every pixel is let go:
    // the refinements that follow hold more than any step before them.
    void releaseMapper() { mapper_.reset(); }
    // What the refinements measure against, made by the first that asks, shared by all.
    const RefinementTarget& refinementTarget() {
        std::call_once(targetMade_, [this] { target_.emplace(reference_.blurred()); });
        return *target_;
    }

    // The step's picture, mapped as the step says.
    Pending of(const DetailStep& step) {
        return of(step, [&] { return mapper_->map(step); });
    }

    // The picture of `step`, whose content `content` makes (in the calling thread, when no
    // other thread has begun it).
    Pending of(const DetailStep& step, const std::function<std::vector<std::uint8_t>()>& content) {
        if (stopped_) {
            throw Stopped{};
        }
        std::promise<std::shared_ptr<Evaluated>> promise;
        Pending pending = promise.get_future().share();
        {
            const std::lock_guard lock(mutex_);
            for (const auto& [known, earlier] : known_) {
                if (known == step) {
                    return earlier;
                }
            }
            known_.emplace_back(step, pending);
        }
        try {
            promise.set_value(evaluate(content()));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
        return pending;
    }

  private:
    std::shared_ptr<Evaluated> evaluate(const std::vector<std::uint8_t>& content) {
        auto result = std::make_shared<Evaluated>();
        std::vector<std::uint8_t> pixels = composePicture(image_, content);
        std::vector<std::uint8_t> file =
            encodeRle4Bitmap(kStartupPictureWidth, kStartupPictureHeight, pixels);
        result->bytes = file.size();
        if (file.size() > budget_) {
            return result;
        }
        // Where the picture shows the image exactly, rounding in the blur still leaves some
        // 150 dB of noise to measure; the pixels themselves tell, so that the step's line and
        // the closing line both say so.
        result->blurredPsnr = exact_ && std::ranges::equal(content, *exact_)
                                  ? std::numeric_limits<double>::infinity()
                                  : reference_.psnr(content, plainColours_);
        result->pixels = std::move(pixels);
        result->file = std::move(file);
        hold(*result);
        return result;
    }

    // A picture that fits is kept in the end only when none measures better: of those made so
    // far, only the best still hold their pixels, so that searches running ahead do not pile
    // up pictures that the search keeping the outcome would only pass over.
    void hold(Evaluated& result) {
        const std::lock_guard lock(mutex_);
        const double psnr = *result.blurredPsnr;
        if (!holders_.empty() && psnr < best_) {
            result.pixels = {};
            result.file = {};
            return;
        }
        if (holders_.empty() || psnr > best_) {
            for (Evaluated* other : holders_) {
                other->pixels = {};
                other->file = {};
            }
            holders_.clear();
            best_ = psnr;
        }
        holders_.push_back(&result);
    }

  public:
    // The pixels and file of a picture that fits, when it still holds them (it does when none
    // measures better); none either way once this returns.
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> take(Evaluated& result) {
        const std::lock_guard lock(mutex_);
        std::erase(holders_, &result);
        return {std::exchange(result.pixels, {}), std::exchange(result.file, {})};
    }

  private:
    const FittedImage& image_;
    std::uintmax_t budget_;
    BlurredReference reference_;
    std::optional<PictureMapper> mapper_;
    std::optional<std::vector<std::uint8_t>> exact_;
    std::optional<RefinementTarget> target_;
    std::once_flag targetMade_;
    std::atomic<bool> stopped_{false};
    PaletteMatcher plainColours_;
    std::mutex mutex_;
    std::vector<std::pair<DetailStep, Pending>> known_;
    std::vector<Evaluated*> holders_;
    double best_ = 0;
};

// What a search asks of each step: whether its picture fits.
class StepTrier {
  public:
    virtual bool tryStep(const DetailStep& step) = 0;
    // A step that the search may try next: its picture can be made meanwhile.
    virtual void mayTry(const DetailStep& /*step*/) {}

  protected:
    ~StepTrier() = default;
};

// A search run ahead on a thread of its own, so that its pictures are ready when the search
// that keeps the outcome comes to them.
class AheadTrier final : public StepTrier {
  public:
    explicit AheadTrier(StepPictures& pictures) : pictures_(pictures) {}

    bool tryStep(const DetailStep& step) override {
        return pictures_.of(step).get()->bytes <= pictures_.budget();
    }

    // A walk waits for each step to know whether it fits before it goes on to the next: the
    // next is made meanwhile on a thread of its own, so that the walk finds it made. One
    // picture is made in vain where the walk stops. (Making both steps that halving may try
    // next took the time down a little more but the memory over 64 MiB.)
    void mayTry(const DetailStep& step) override {
        ahead_.push_back(std::async(std::launch::async, [this, step] { pictures_.of(step); }));
    }

  private:
    StepPictures& pictures_;
    // Joined before the search ends.
    std::vector<std::future<void>> ahead_;
};

// Runs `jobs` on helper threads, at most `most` of them, each job once, from the first, while
// the calling thread goes on; the threads are joined when this ends.
class Alongside {
  public:
    explicit Alongside(std::vector<std::function<void()>> jobs,
                       std::size_t most = std::numeric_limits<std::size_t>::max())
        : jobs_(std::move(jobs)) {
        const std::size_t helpers = std::min<std::size_t>({helperThreads(), jobs_.size(), most});
        for (std::size_t helper = 0; helper < helpers; ++helper) {
            threads_.emplace_back([this] { work(); });
        }
    }

  private:
    void work() {
        for (std::size_t job = next_++; job < jobs_.size(); job = next_++) {
            // A step that fails fails again for the search that keeps the outcome, which
            // reports it.
            try {
                jobs_[job]();
            } catch (...) {
            }
        }
    }

    std::vector<std::function<void()>> jobs_;
    std::atomic<std::size_t> next_{0};
    std::vector<std::jthread> threads_;
};

class Search final : public StepTrier {
  public:
    Search(const FittedImage& image, StepPictures& pictures, const StepObserver& observer)
        : image_(image), budget_(pictures.budget()), observer_(observer), pictures_(pictures) {}

    // Maps, encodes and remembers the step; true when its file fits.
    bool tryStep(const DetailStep& step) override {
        for (const TriedStep& tried : outcome_.tried) {
            if (tried.step == step) {
                return tried.bytes <= budget_;
            }
        }
        return record(step, *pictures_.of(step).get());
    }

    // Refines the pixels of the picture kept, of the step with more detail next to it that did
    // not fit (refining takes bytes away as runs come to agree) and of the best pictures of
    // other families, and keeps a result when it fits and measures better.
    void refineKept() {
        if (!outcome_.kept) {
            return;
        }
        assert(!outcome_.kept->pixels.empty());
        const DetailStep keptStep = outcome_.kept->step;
        std::optional<DetailStep> nextOver;
        std::uintmax_t nextOverBytes = budget_ + budget_ / kRefinableOver;
        for (const TriedStep& tried : outcome_.tried) {
            const bool sameFamily = tried.step.kind == keptStep.kind &&
                                    tried.step.dither == keptStep.dither &&
                                    tried.step.strength == keptStep.strength;
            if (sameFamily && tried.bytes > budget_ && tried.bytes <= nextOverBytes) {
                nextOver = tried.step;
                nextOverBytes = tried.bytes;
            }
        }
        std::vector<std::uint8_t> kept = contentOf(outcome_.kept->pixels);
        // Each refinement with the step it starts from (none for the kept picture's own).
        std::vector<std::pair<DetailStep, std::optional<DetailStep>>> refinements;
        DetailStep refined = keptStep;
        refined.refined = true;
        refinements.emplace_back(refined, std::nullopt);
        if (nextOver) {
            DetailStep refinedOver = *nextOver;
            refinedOver.refined = true;
            refinements.emplace_back(refinedOver, nextOver);
        }
        for (const DetailStep& step : bestOfOtherFamilies(keptStep)) {
            DetailStep refinedOther = step;
            refinedOther.refined = true;
            refinements.emplace_back(refinedOther, step);
        }
        // The pictures that the other refinements start from are mapped first, side by side,
        // while the kept picture's own refinement begins: once all are mapped the mapper's
        // tables go, and only then do the other refinements take their room.
        const std::size_t count = refinements.size();
        std::vector<std::vector<std::uint8_t>> starts(count);
        const auto startMapped = std::make_unique<std::once_flag[]>(count);
        const auto mapStart = [&](std::size_t at) {
            std::call_once(startMapped[at],
                           [&] { starts[at] = pictures_.mapper().map(*refinements[at].second); });
        };
        std::promise<void> mappingDone;
        const std::shared_future<void> allMapped = mappingDone.get_future().share();
        // Each refinement's picture is made once, by whichever thread comes first.
        const auto refine = [&](std::size_t at) {
            return pictures_.of(refinements[at].first, [&] {
                if (!refinements[at].second) {
                    return refineAbsolutePixels(image_, std::move(kept), kRefinementPasses,
                                                pictures_.refinementTarget());
                }
                allMapped.get();
                return refineAbsolutePixels(image_, std::move(starts[at]), kRefinementPasses,
                                            pictures_.refinementTarget());
            });
        };
        std::vector<std::function<void()>> jobs;
        for (std::size_t at = 0; at < count; ++at) {
            if (refinements[at].second) {
                jobs.emplace_back([&mapStart, at] { mapStart(at); });
            }
        }
        for (std::size_t at = 0; at < count; ++at) {
            jobs.emplace_back([&refine, at] { refine(at); });
        }
        // The picture refined, its pixels and file in keeping here while the refinements
        // measure themselves against it.
        KeptPicture unrefined =
            std::exchange(*outcome_.kept, {keptStep, {}, {}, outcome_.kept->blurredPsnr});
        {
            // As many helpers as refinements: a mapping helper goes on to refine.
            const Alongside alongside(std::move(jobs), count);
            // A mapping that fails fails the refinements waiting for it, and so this search.
            try {
                for (std::size_t at = 0; at < count; ++at) {
                    if (refinements[at].second) {
                        mapStart(at);
                    }
                }
                pictures_.releaseMapper();
                mappingDone.set_value();
            } catch (...) {
                mappingDone.set_exception(std::current_exception());
            }
            for (std::size_t at = 0; at < count; ++at) {
                record(refinements[at].first, *refine(at).get());
            }
        }
        // Only a better picture replaces the one refined; of equals the first stays.
        if (outcome_.kept->blurredPsnr <= unrefined.blurredPsnr) {
            outcome_.kept = std::move(unrefined);
        }
    }

    // Spends the bytes that the picture kept leaves below the budget on pixels refined where
    // they lower the error most, and keeps the result when it measures better.
    void spendSpare() {
        if (!outcome_.kept || outcome_.kept->file.size() >= budget_) {
            return;
        }
        DetailStep spent = outcome_.kept->step;
        spent.refined = true;
        spent.spent = true;
        const std::vector<std::uint8_t> kept = contentOf(outcome_.kept->pixels);
        const KeptPicture before = *outcome_.kept;
        record(spent, *pictures_
                           .of(spent,
                               [&] {
                                   return spendSpareBytes(image_, kept, kRefinementPasses,
                                                          pictures_.refinementTarget(), budget_);
                               })
                           .get());
        if (outcome_.kept->blurredPsnr <= before.blurredPsnr) {
            outcome_.kept = before;
        }
    }

    // The step of highest blurred PSNR in each family of steps that fit but `kept`'s, best
    // first, at most kOtherFamiliesRefined of them. A family is one way of laying out colours:
    // a kind of step, its dither and, for mixes, its strength; its steps differ in how many runs
    // they merge or hold.
    std::vector<DetailStep> bestOfOtherFamilies(const DetailStep& kept) const {
        const auto family = [](const DetailStep& one, const DetailStep& other) {
            return one.kind == other.kind && one.dither == other.dither &&
                   (one.kind != StepKind::Mixes || one.strength == other.strength);
        };
        std::vector<TriedStep> best;
        for (const TriedStep& tried : outcome_.tried) {
            if (!tried.blurredPsnr || tried.step.refined || family(tried.step, kept)) {
                continue;
            }
            const auto found = std::find_if(best.begin(), best.end(), [&](const TriedStep& other) {
                return family(other.step, tried.step);
            });
            if (found == best.end()) {
                best.push_back(tried);
            } else if (*tried.blurredPsnr > *found->blurredPsnr) {
                *found = tried;
            }
        }
        std::stable_sort(best.begin(), best.end(),
                         [](const TriedStep& one, const TriedStep& other) {
                             return *one.blurredPsnr > *other.blurredPsnr;
                         });
        std::vector<DetailStep> steps;
        for (std::size_t at = 0; at < best.size() && at < kOtherFamiliesRefined; ++at) {
            steps.push_back(best[at].step);
        }
        return steps;
    }

    BudgetOutcome take() {
        assert(!outcome_.kept || !outcome_.kept->file.empty());
        return std::move(outcome_);
    }

  private:
    // The content's part of a whole picture's indices.
    std::vector<std::uint8_t> contentOf(const std::vector<std::uint8_t>& pixels) const {
        const LinearImage& content = image_.content;
        std::vector<std::uint8_t> part;
        part.reserve(static_cast<std::size_t>(content.width) *
                     static_cast<std::size_t>(content.height));
        for (int y = 0; y < content.height; ++y) {
            const auto from =
                pixels.begin() + (image_.top + y) * kStartupPictureWidth + image_.left;
            part.insert(part.end(), from, from + content.width);
        }
        return part;
    }

    // Adds the step to those tried, tells the observer, and keeps its picture when it fits
    // and measures at least as well as the one kept; the result gives up its pixels either way.
    bool record(const DetailStep& step, Evaluated& result) {
        outcome_.tried.push_back({step, result.bytes, result.blurredPsnr});
        if (observer_) {
            observer_(outcome_.tried.back());
        }
        if (!result.blurredPsnr) {
            return false;
        }
        const double psnr = *result.blurredPsnr;
        // Of pictures alike, the one of the step with more detail: the least detail is tried
        // first.
        // A picture kept for now that measures below another yet to come holds no pixels: the
        // other replaces it.
        auto [pixels, file] = pictures_.take(result);
        if (!outcome_.kept || psnr >= outcome_.kept->blurredPsnr) {
            outcome_.kept = KeptPicture{step, std::move(pixels), std::move(file), psnr};
        }
        return true;
    }

    const FittedImage& image_;
    std::uintmax_t budget_;
    const StepObserver& observer_;
    StepPictures& pictures_;
    BudgetOutcome outcome_;
};

// The step halfway between two neighbouring steps, or nullopt when there is none. Ordered
// patterns without merging are diffusion at no strength.
std::optional<DetailStep> between(const DetailStep& more, const DetailStep& less) {
    if (more.kind != StepKind::Mixes || less.kind != StepKind::Mixes) {
        if (more.kind != less.kind || more.kind == StepKind::Rows || less.mergeWeight == 0) {
            return std::nullopt;
        }
        DetailStep middle = less;
        middle.mergeWeight = more.mergeWeight == 0 ? less.mergeWeight / 2
                                                   : std::sqrt(more.mergeWeight * less.mergeWeight);
        return middle;
    }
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

namespace {

// Tries kRefinements steps, each halfway between the last step known not to fit and the first
// known to fit.
void halveBetween(StepTrier& search, DetailStep over, DetailStep fits) {
    for (int refinement = 0; refinement < kRefinements; ++refinement) {
        const std::optional<DetailStep> middle = between(over, fits);
        if (!middle) {
            break;
        }
        (search.tryStep(*middle) ? fits : over) = *middle;
    }
}

// Walks `steps` from the most detail until one fits, then halves the gap to the one before.
void searchSteps(StepTrier& search, const std::vector<DetailStep>& steps) {
    std::size_t first = 0;
    while (first + 1 < steps.size()) {
        if (first + 2 < steps.size()) {
            search.mayTry(steps[first + 1]);
        }
        if (search.tryStep(steps[first])) {
            break;
        }
        ++first;
    }
    if (first == 0) {
        return;
    }
    halveBetween(search, steps[first - 1], steps[first]);
}

// As searchSteps, for steps whose files only shrink from each to the next: halves the steps
// between the last known to fit and the first known not to, instead of walking them.
void searchByHalves(StepTrier& search, const std::vector<DetailStep>& steps) {
    if (!search.tryStep(steps.back()) || search.tryStep(steps.front())) {
        return;
    }
    std::size_t over = 0;
    std::size_t fits = steps.size() - 1;
    while (fits - over > 1) {
        const std::size_t middle = (over + fits) / 2;
        (search.tryStep(steps[middle]) ? fits : over) = middle;
    }
    halveBetween(search, steps[over], steps[fits]);
}

}  // namespace

BudgetOutcome fitToBudget(FittedImage image, Dither start, std::uintmax_t budget,
                          const StepObserver& observer) {
    // The searches below run side by side, each ahead on a thread of its own, while this
    // thread goes through them in order, as one search after the other would, and keeps the
    // outcome: the steps tried, their order and the picture kept are as they would be.
    StepPictures pictures(image, budget);
    // What the steps need of the content's light is worked out now, in the mapper and the
    // blurred reference: from here on only its size and place are read, and the light goes.
    image.content.pixels = std::vector<LinearRgb>();
    Search search(image, pictures, observer);
    const std::vector<DetailStep> steps = detailSteps(start);
    const DetailStep rows{Dither::Ordered, 0, 0, StepKind::Rows};
    std::vector<std::function<void(StepTrier&)>> searches;
    if (start == Dither::Diffuse) {
        // Diffusion in light with runs held: on dark pictures (a night sky) the error a held
        // run leaves is small, and diffusion beats any merging of runs.
        for (const StepKind kind : {StepKind::Linear, StepKind::LinearBySrgb}) {
            std::vector<DetailStep> held{{Dither::Diffuse, 1, 0, kind}};
            float hold = kFirstHold;
            for (int step = 0; step < kHoldSteps; ++step, hold *= 2) {
                held.push_back({Dither::Diffuse, 1, hold, kind});
            }
            searches.emplace_back([held](StepTrier& trier) { searchByHalves(trier, held); });
        }
        std::vector<DetailStep> light;
        float weight = kFirstLightWeight;
        for (int step = 0; step < kLightSteps; ++step, weight *= 2) {
            light.push_back({Dither::Ordered, kLightCarriedDown, weight, StepKind::LightRuns});
        }
        searches.emplace_back([light](StepTrier& trier) { searchByHalves(trier, light); });
    }
    // Each simpler start's own search, so that the picture kept is never worse than what that
    // start would give: one search can stop at a step that another one passes over. Every step
    // that fitToBudget tries for a simpler start is tried here too (its least detail and the
    // rows came first), each maps the same way whichever search asks, and the best of all that
    // fit is kept: so the rule holds whatever the searches above find.
    for (Dither from = start;; from = static_cast<Dither>(static_cast<int>(from) - 1)) {
        searches.emplace_back(
            [simpler = detailSteps(from)](StepTrier& trier) { searchSteps(trier, simpler); });
        if (from == Dither::None) {
            break;
        }
    }
    {
        // The searches start at once, before it is known whether anything fits at all: the
        // least detail first, and the rows; when even those are over the budget, nothing fits,
        // the searches ahead are stopped and nothing else is tried.
        std::vector<std::function<void()>> jobs;
        if (start != Dither::None) {
            jobs.emplace_back([&] { pictures.of(rows); });
        }
        for (const auto& one : searches) {
            jobs.emplace_back([&pictures, &one] {
                AheadTrier ahead(pictures);
                one(ahead);
            });
        }
        const Alongside alongside(std::move(jobs));
        const bool leastFits = search.tryStep(steps.back());
        const bool rowsFit = start != Dither::None && search.tryStep(rows);
        if (!leastFits && !rowsFit) {
            pictures.stop();
            return search.take();
        }
        for (const auto& one : searches) {
            one(search);
        }
    }
    // Refining makes patterns of its own: only diffusion allows them.
    if (start == Dither::Diffuse) {
        search.refineKept();
        search.spendSpare();
    }
    return search.take();
}

}  // namespace tavro
