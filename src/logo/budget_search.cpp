// SPDX-License-Identifier: MIT
#include "logo/budget_search.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "logo/pixel_refinement.hpp"
#include "logo/refinement_starts.hpp"
#include "logo/spare_bytes.hpp"
#include "logo/step_pictures.hpp"
#include "logo/worker_threads.hpp"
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

// What trying a step told a search.
enum class Tried { Fits, Over, Stopped };

// What a search asks of each step: whether its picture fits.
class StepTrier {
  public:
    virtual Tried tryStep(const DetailStep& step) = 0;
    // A step that the search may try next: its picture can be made meanwhile.
    virtual void mayTry(const DetailStep& /*step*/) {}

  protected:
    ~StepTrier() = default;
};

// A search run ahead on a thread of its own that records nothing: it only makes pictures, so
// that they are ready when the search that keeps the outcome comes to them. It ends once the
// pictures are stopped.
class PreparingSearch final : public StepTrier {
  public:
    explicit PreparingSearch(StepPictures& pictures) : pictures_(pictures) {}

    Tried tryStep(const DetailStep& step) override {
        const std::optional<StepMeasure> measure = pictures_.measure(step);
        if (!measure) {
            return Tried::Stopped;
        }
        return measure->bytes <= pictures_.budget() ? Tried::Fits : Tried::Over;
    }

    // A walk waits for each step to know whether it fits before it goes on to the next: the
    // next is made meanwhile on a thread of its own, so that the walk finds it made. One
    // picture is made in vain where the walk stops. (Making both steps that halving may try
    // next took the time down a little more but the memory over 64 MiB.)
    void mayTry(const DetailStep& step) override {
        ahead_.push_back(std::async(std::launch::async, [this, step] { pictures_.prepare(step); }));
    }

    // Waits for the steps made meanwhile, and lets out an error of starting one.
    void finish() {
        for (std::future<void>& made : ahead_) {
            made.get();
        }
    }

  private:
    StepPictures& pictures_;
    // Joined before the search ends.
    std::vector<std::future<void>> ahead_;
};

// The picture kept so far, owned here: no one else can let it go.
struct Kept {
    DetailStep step;
    PictureRank rank;
    std::shared_ptr<const StepPicture> picture;
};

class Search final : public StepTrier {
  public:
    Search(StepPictures& pictures, const StepObserver& observer)
        : image_(pictures.image()),
          budget_(pictures.budget()),
          observer_(observer),
          pictures_(pictures) {}

    // Maps, encodes and remembers the step; whether its file fits. This search is never stopped.
    Tried tryStep(const DetailStep& step) override {
        for (const TriedStep& tried : tried_) {
            if (tried.step == step) {
                return tried.bytes <= budget_ ? Tried::Fits : Tried::Over;
            }
        }
        return record(step, ask(pictures_.measure(step)));
    }

    // The rank of the picture kept equals the best of all steps that fit: every step recorded
    // is asked for, and a picture is let go only for a better one.
    bool keepsTheBest() const {
        return bestRecorded_ == (kept_ ? std::optional(kept_->rank) : std::nullopt);
    }

    // Refines the pixels of the picture kept, of the step with more detail next to it that did
    // not fit (refining takes bytes away as runs come to agree) and of the best pictures of
    // other families, and keeps a result when it fits and measures better.
    void refineKept() {
        // Nothing refined ranks above a plain picture that suffices.
        if (!kept_ || kept_->rank.plainSuffices) {
            return;
        }
        const Kept unrefined = *kept_;
        std::vector<std::uint8_t> kept = contentOf(unrefined.picture->pixels);
        const std::vector<Refinement> refinements = refinementsOf(unrefined.step);
        // The pictures that the other refinements start from are mapped first, side by side,
        // while the kept picture's own refinement begins.
        const std::size_t count = refinements.size();
        RefinementStarts starts(pictures_, refinements);
        // Each refinement's picture is made once, by whichever thread comes first.
        const auto refine = [&](std::size_t at) {
            return pictures_.measure(refinements[at].first, [&] {
                if (!refinements[at].second) {
                    return refineAbsolutePixels(image_, std::move(kept), kRefinementPasses,
                                                pictures_.refinementTarget());
                }
                std::vector<std::uint8_t> start = starts.take(at);
                return refineAbsolutePixels(image_, std::move(start), kRefinementPasses,
                                            pictures_.refinementTarget());
            });
        };
        std::vector<std::function<void()>> jobs;
        for (std::size_t at = 0; at < count; ++at) {
            if (refinements[at].second) {
                jobs.emplace_back([&starts, at] { starts.map(at); });
            }
        }
        for (std::size_t at = 0; at < count; ++at) {
            jobs.emplace_back([&refine, at] { refine(at); });
        }
        {
            // As many helpers as refinements: a mapping helper goes on to refine.
            HelperThreads helpers(std::move(jobs), count);
            // A mapping that fails fails the refinements waiting for it, and so this search.
            starts.mapAll();
            for (std::size_t at = 0; at < count; ++at) {
                record(refinements[at].first, ask(refine(at)));
            }
            helpers.finish();
        }
        // Only a better picture replaces the one refined; of equals the first stays.
        if (kept_->rank <= unrefined.rank) {
            kept_ = unrefined;
        }
    }

    // Spends the bytes that the picture kept leaves below the budget on pixels refined where
    // they lower the error most, and keeps the result when it measures better.
    void spendSpare() {
        if (!kept_ || kept_->rank.plainSuffices || kept_->picture->file.size() >= budget_) {
            return;
        }
        const Kept before = *kept_;
        DetailStep spent = before.step;
        spent.refined = true;
        spent.spent = true;
        const std::vector<std::uint8_t> kept = contentOf(before.picture->pixels);
        record(spent, ask(pictures_.measure(spent, [&] {
                   return spendSpareBytes(image_, kept, kRefinementPasses,
                                          pictures_.refinementTarget(), budget_);
               })));
        if (kept_->rank <= before.rank) {
            kept_ = before;
        }
    }

    // The refinements of the picture kept, of `kept`: its own, the step next to it in its
    // family that went over the budget by at most 1/kRefinableOver (the nearest), and the best
    // of other families.
    std::vector<Refinement> refinementsOf(const DetailStep& kept) const {
        std::optional<DetailStep> nextOver;
        std::uintmax_t nextOverBytes = budget_ + budget_ / kRefinableOver;
        for (const TriedStep& tried : tried_) {
            if (sameFamily(tried.step, kept) && tried.bytes > budget_ &&
                tried.bytes <= nextOverBytes) {
                nextOver = tried.step;
                nextOverBytes = tried.bytes;
            }
        }
        const auto refinedOf = [](DetailStep step) {
            step.refined = true;
            return step;
        };
        std::vector<Refinement> refinements{{refinedOf(kept), std::nullopt}};
        if (nextOver) {
            refinements.emplace_back(refinedOf(*nextOver), nextOver);
        }
        for (const DetailStep& step : bestOfOtherFamilies(kept)) {
            refinements.emplace_back(refinedOf(step), step);
        }
        return refinements;
    }

    // The step of highest blurred PSNR in each family of steps that fit but `kept`'s, best
    // first, at most kOtherFamiliesRefined of them (see sameFamily).
    std::vector<DetailStep> bestOfOtherFamilies(const DetailStep& kept) const {
        std::vector<TriedStep> best;
        for (const TriedStep& tried : tried_) {
            if (!tried.blurredPsnr || tried.step.refined || sameFamily(tried.step, kept)) {
                continue;
            }
            const auto found = std::find_if(best.begin(), best.end(), [&](const TriedStep& other) {
                return sameFamily(other.step, tried.step);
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
        BudgetOutcome outcome{std::move(tried_), std::nullopt};
        if (kept_) {
            outcome.kept = KeptPicture{kept_->step, kept_->picture->pixels, kept_->picture->file,
                                       kept_->rank.blurredPsnr};
        }
        return outcome;
    }

  private:
    // The measure of a step this search asks for: it is never stopped.
    static StepMeasure ask(const std::optional<StepMeasure>& measure) {
        assert(measure);
        return *measure;
    }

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
    // and ranks at least as high as the one kept: of pictures alike, the one of the step with
    // more detail, since the least detail is tried first.
    Tried record(const DetailStep& step, const StepMeasure& measure) {
        tried_.push_back({step, measure.bytes, measure.blurredPsnr});
        if (observer_) {
            observer_(tried_.back());
        }
        const std::optional<PictureRank> rank = rankOf(measure);
        if (!rank) {
            return Tried::Over;
        }
        if (!bestRecorded_ || *rank > *bestRecorded_) {
            bestRecorded_ = rank;
        }
        // No picture when a step asked for ranks higher: this one would be replaced.
        std::shared_ptr<const StepPicture> picture = pictures_.take(step);
        if (picture && (!kept_ || *rank >= kept_->rank)) {
            kept_ = Kept{step, *rank, std::move(picture)};
        }
        return Tried::Fits;
    }

    const FittedImage& image_;
    std::uintmax_t budget_;
    const StepObserver& observer_;
    StepPictures& pictures_;
    std::vector<TriedStep> tried_;
    std::optional<PictureRank> bestRecorded_;
    std::optional<Kept> kept_;
};

// The step halfway between two neighbouring steps, or nullopt when there is none: a diffusion
// strength halfway (ordered patterns without merging are diffusion at no strength), or the
// geometric middle of two weights of one family (half the weight after none).
std::optional<DetailStep> between(const DetailStep& more, const DetailStep& less) {
    if (const auto* diffused = std::get_if<Diffused>(&more.kind)) {
        const auto* lessDiffused = std::get_if<Diffused>(&less.kind);
        const auto* ordered = std::get_if<OrderedPatterns>(&less.kind);
        if (!lessDiffused && (!ordered || ordered->mergeWeight != 0)) {
            return std::nullopt;
        }
        const float lessStrength = lessDiffused ? lessDiffused->strength : 0;
        return DetailStep{Diffused{(diffused->strength + lessStrength) / 2}};
    }
    DetailStep middle = less;
    float* const lessWeight = runWeight(middle);
    const float* const moreWeight = runWeight(more);
    if (more.kind.index() != less.kind.index() || !lessWeight || *lessWeight == 0) {
        return std::nullopt;
    }
    *lessWeight = *moreWeight == 0 ? *lessWeight / 2 : std::sqrt(*moreWeight * *lessWeight);
    return middle;
}

}  // namespace

std::vector<DetailStep> detailSteps(Dither start) {
    std::vector<DetailStep> steps;
    if (start == Dither::Diffuse) {
        for (const float strength : {1.0F, 0.75F, 0.5F, 0.25F}) {
            steps.push_back({Diffused{strength}});
        }
    }
    for (const Dither dither : {Dither::Ordered, Dither::None}) {
        if (dither == Dither::Ordered && start == Dither::None) {
            continue;
        }
        const auto merged = [dither](float weight, float carried) {
            return dither == Dither::Ordered ? DetailStep{OrderedPatterns{weight, carried}}
                                             : DetailStep{PlainColours{weight}};
        };
        steps.push_back(merged(0, 0));
        // Some diffusion goes on down the rows as runs merge, when the start allows it.
        const float carried =
            dither == Dither::Ordered && start == Dither::Diffuse ? kCarriedDown : 0.0F;
        float weight = kFirstMergeWeight;
        for (int step = 0; step < kMergeSteps; ++step, weight *= 2) {
            steps.push_back(merged(weight, carried));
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
        const Tried tried = search.tryStep(*middle);
        if (tried == Tried::Stopped) {
            return;
        }
        (tried == Tried::Fits ? fits : over) = *middle;
    }
}

// Walks `steps` from the most detail until one fits, then halves the gap to the one before.
void searchSteps(StepTrier& search, const std::vector<DetailStep>& steps) {
    std::size_t first = 0;
    for (; first + 1 < steps.size(); ++first) {
        if (first + 2 < steps.size()) {
            search.mayTry(steps[first + 1]);
        }
        const Tried tried = search.tryStep(steps[first]);
        if (tried == Tried::Stopped) {
            return;
        }
        if (tried == Tried::Fits) {
            break;
        }
    }
    if (first == 0) {
        return;
    }
    halveBetween(search, steps[first - 1], steps[first]);
}

// As searchSteps, for steps whose files only shrink from each to the next: halves the steps
// between the last known to fit and the first known not to, instead of walking them.
void searchByHalves(StepTrier& search, const std::vector<DetailStep>& steps) {
    if (search.tryStep(steps.back()) != Tried::Fits ||
        search.tryStep(steps.front()) != Tried::Over) {
        return;
    }
    std::size_t over = 0;
    std::size_t fits = steps.size() - 1;
    while (fits - over > 1) {
        const std::size_t middle = (over + fits) / 2;
        const Tried tried = search.tryStep(steps[middle]);
        if (tried == Tried::Stopped) {
            return;
        }
        (tried == Tried::Fits ? fits : over) = middle;
    }
    halveBetween(search, steps[over], steps[fits]);
}

// One search: the steps it walks and how, asking a trier of each.
using SearchWalk = std::function<void(StepTrier&)>;

// The searches for `start`, in the order that their steps are recorded.
std::vector<SearchWalk> searchesFor(Dither start) {
    std::vector<SearchWalk> searches;
    if (start == Dither::Diffuse) {
        // Diffusion in light with runs held: on dark pictures (a night sky) the error a held
        // run leaves is small, and diffusion beats any merging of runs.
        for (const bool bySrgb : {false, true}) {
            std::vector<DetailStep> held{{LinearDiffusion{1, 0, bySrgb}}};
            float hold = kFirstHold;
            for (int step = 0; step < kHoldSteps; ++step, hold *= 2) {
                held.push_back({LinearDiffusion{1, hold, bySrgb}});
            }
            searches.emplace_back([held](StepTrier& trier) { searchByHalves(trier, held); });
        }
        std::vector<DetailStep> light;
        float weight = kFirstLightWeight;
        for (int step = 0; step < kLightSteps; ++step, weight *= 2) {
            light.push_back({LightRuns{weight, kLightCarriedDown}});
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
    return searches;
}

// Runs the searches side by side, each ahead on a thread of its own, while this thread goes
// through them in order with `search`, as one search after the other would, so that the steps
// tried, their order and the picture kept are as they would be. They start at once, before it
// is known whether anything fits at all: the least detail first, and the rows; when even those
// are over the budget, the searches ahead are stopped, nothing else is tried and the answer is
// false.
bool searchSideBySide(StepPictures& pictures, Search& search, Dither start,
                      const std::vector<SearchWalk>& searches) {
    const DetailStep rows{RowPatterns{}};
    std::vector<std::function<void()>> jobs;
    if (start != Dither::None) {
        jobs.emplace_back([&] { pictures.measure(rows); });
    }
    for (const SearchWalk& one : searches) {
        jobs.emplace_back([&pictures, &one] {
            PreparingSearch ahead(pictures);
            one(ahead);
            ahead.finish();
        });
    }
    HelperThreads helpers(std::move(jobs));
    try {
        const bool leastFits = search.tryStep(detailSteps(start).back()) == Tried::Fits;
        const bool rowsFit = start != Dither::None && search.tryStep(rows) == Tried::Fits;
        if (!leastFits && !rowsFit) {
            pictures.stop();
            helpers.finish();
            return false;
        }
        for (const SearchWalk& one : searches) {
            one(search);
        }
    } catch (...) {
        // The searches ahead end before the error goes on.
        pictures.stop();
        throw;
    }
    helpers.finish();
    return true;
}

}  // namespace

BudgetOutcome fitToBudget(FittedImage image, Dither start, std::uintmax_t budget,
                          const StepObserver& observer) {
    StepPictures pictures(std::move(image), budget);
    Search search(pictures, observer);
    if (!searchSideBySide(pictures, search, start, searchesFor(start))) {
        return search.take();
    }
    assert(search.keepsTheBest());
    // Only the pictures that the refinements start from are held from here on.
    pictures.letGoUntaken();
    // Refining makes patterns of its own: only diffusion allows them.
    if (start == Dither::Diffuse) {
        search.refineKept();
        search.spendSpare();
    }
    return search.take();
}

}  // namespace tavro
