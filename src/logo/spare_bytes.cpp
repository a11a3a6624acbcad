// SPDX-License-Identifier: MIT
#include "logo/spare_bytes.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "logo/blurred_error.hpp"
#include "logo/dark_light.hpp"
#include "logo/run_merging.hpp"
#include "logo/worker_threads.hpp"
#include "picture/rle4_encoder.hpp"
#include "picture/startup_picture.hpp"

namespace tavro {

namespace {

// Each pass plans to spend this share of the bytes still spare: the plan prices stretches from
// each pixel's gain on its own, and the next pass spends what is left.
constexpr float kSpentShare = 0.8F;
// The price of a byte, in the weighted squared error of light that a pixel change takes off,
// that the first pass starts its search from, and the bounds of that search.
constexpr float kFirstPrice = 0.05F;
constexpr float kLowestPrice = 1e-9F;
constexpr float kHighestPrice = 1e9F;
// Only the first pass merges runs, at the price it has found, so that the passes after spend
// the bytes merging saved where they buy more: merging in the later passes as well, the
// bytes they saved last were not spent, and merging in the first half of them did no better.
constexpr int kMergingPasses = 1;
// The least spare, as a share of the budget, that merging is priced for.
constexpr std::uintmax_t kLeastSpareForMerging = 10;

// A stretch of an encoded run that would be set free, and what that is thought to bring.
struct Freed {
    int y = 0;
    int first = 0;  // in the content
    int end = 0;
    float gain = 0;
    float bytes = 0;
};

// The stretch of each encoded run whose pixels would lower the error most for the bytes they
// would cost at `price` (error per byte), from the gain each pixel would bring on its own.
void freedStretches(const RowRuns& runs, int y, int left, int width, std::span<const float> gains,
                    float price, std::vector<Freed>& found) {
    for (std::size_t index = 0; index < runs.encoded.size(); ++index) {
        const RowRuns::Encoded& run = runs.encoded[index];
        const int start = static_cast<int>(run.start) - left;
        const int end = start + static_cast<int>(run.length);
        // Pixels are freed an absolute run's half byte each: the stretch of most gain less
        // that, and the fixed bytes of its codes once found.
        float sum = 0;
        float best = 0;
        int from = std::max(start, 0);
        int bestFirst = 0;
        int bestEnd = 0;
        for (int x = std::max(start, 0); x < std::min(end, width); ++x) {
            if (sum <= 0) {
                sum = 0;
                from = x;
            }
            sum += gains[static_cast<std::size_t>(x)] - price * 0.5F;
            if (sum > best) {
                best = sum;
                bestFirst = from;
                bestEnd = x + 1;
            }
        }
        if (bestEnd == 0) {
            continue;
        }
        const auto length = static_cast<std::size_t>(bestEnd - bestFirst);
        const bool absoluteBefore = bestFirst == start && bestFirst + left > 0 &&
                                    runs.absolute[static_cast<std::size_t>(bestFirst + left - 1)];
        const bool absoluteAfter =
            bestEnd == end && static_cast<std::size_t>(bestEnd + left) < runs.absolute.size() &&
            runs.absolute[static_cast<std::size_t>(bestEnd + left)];
        // The run gives up its own two bytes; what is left of it on each side costs two.
        float bytes = static_cast<float>(ownBytes(length)) - 2 + (bestFirst > start ? 2.0F : 0.0F) +
                      (bestEnd < end ? 2.0F : 0.0F) - (absoluteBefore ? 2.0F : 0.0F) -
                      (absoluteAfter ? 2.0F : 0.0F);
        bytes = std::max(bytes, 0.5F);
        float gain = 0;
        for (int x = bestFirst; x < bestEnd; ++x) {
            gain += gains[static_cast<std::size_t>(x)];
        }
        if (gain > price * bytes) {
            found.push_back({y, bestFirst, bestEnd, gain, bytes});
        }
    }
}

// A change of a row that added bytes, and what it took off the error.
struct RowChange {
    int y = 0;
    float lowered = 0;
    std::ptrdiff_t added = 0;
    std::vector<std::uint8_t> was;
};

// One spending's state: the picture's error, each row's runs and bytes, and the file's bytes.
class Spending {
  public:
    Spending(BlurredError& error, const FittedImage& image, std::vector<RowRuns>& runsOfRow,
             std::vector<std::size_t>& bytesOfRow, std::uintmax_t& total, std::uintmax_t budget)
        : error_(error),
          image_(image),
          width_(error.width()),
          height_(error.height()),
          runsOfRow_(runsOfRow),
          bytesOfRow_(bytesOfRow),
          total_(total),
          budget_(budget),
          gains_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)),
          free_(static_cast<std::size_t>(width_)),
          candidates_(static_cast<std::size_t>(height_)),
          before_(static_cast<std::size_t>(width_)) {}

    // What each pixel of an encoded run would bring if it could take any colour.
    void measureGains() {
        shareOut(static_cast<std::size_t>(height_), [&](std::size_t first, std::size_t end) {
            for (auto y = static_cast<int>(first); y < static_cast<int>(end); ++y) {
                const RowRuns& runs = runsOfRow_[static_cast<std::size_t>(y)];
                for (int x = 0; x < width_; ++x) {
                    const std::size_t at = error_.at(x, y);
                    gains_[at] = runs.absolute[static_cast<std::size_t>(image_.left + x)]
                                     ? 0.0F
                                     : std::max(0.0F, -error_.bestFor(x, y).change);
                }
            }
        });
    }

    // The bytes that the stretches worth freeing at `perByte` would cost, and those stretches
    // kept as the candidates.
    float stretchesAt(float perByte) {
        shareOut(static_cast<std::size_t>(height_), [&](std::size_t first, std::size_t end) {
            for (std::size_t y = first; y < end; ++y) {
                std::vector<Freed>& found = candidates_[y];
                found.clear();
                freedStretches(runsOfRow_[y], static_cast<int>(y), image_.left, width_,
                               std::span(gains_).subspan(error_.at(0, static_cast<int>(y)),
                                                         static_cast<std::size_t>(width_)),
                               perByte, found);
            }
        });
        float bytes = 0;
        for (const std::vector<Freed>& found : candidates_) {
            for (const Freed& one : found) {
                bytes += one.bytes;
            }
        }
        return bytes;
    }

    // The price of a byte at which the stretches worth freeing cost about `spend`, found by
    // halving: at a higher price fewer are worth it. The price moves little from one pass to
    // the next: it is bracketed by doubling or halving `from`, then halved between to within a
    // few per cent.
    float priceToSpend(float spend, float from) {
        float low = from;
        float high = from;
        if (stretchesAt(from) > spend) {
            while (high < kHighestPrice && stretchesAt(high) > spend) {
                low = high;
                high *= 2;
            }
        } else {
            while (low > kLowestPrice && stretchesAt(low) <= spend) {
                high = low;
                low /= 2;
            }
        }
        for (int halving = 0; halving < 5; ++halving) {
            const float middle = std::sqrt(low * high);
            (stretchesAt(middle) > spend ? low : high) = middle;
        }
        return high;
    }

    // Each row refined with the candidates' stretches free (its absolute runs merged first
    // when `merging`, at `mergePrice`), then encoded again; a row's changes are kept for what
    // they took off the error per byte they added. Returns how many changes were made.
    std::size_t refineRows(bool merging, float mergePrice) {
        std::vector<std::vector<std::pair<int, int>>> freedIn(static_cast<std::size_t>(height_));
        for (const std::vector<Freed>& found : candidates_) {
            for (const Freed& one : found) {
                freedIn[static_cast<std::size_t>(one.y)].emplace_back(one.first, one.end);
            }
        }
        std::vector<RowChange> grown;
        std::size_t changes = 0;
        std::intmax_t moved = 0;
        for (int y = 0; y < height_; ++y) {
            std::fill(free_.begin(), free_.end(), false);
            for (const auto& [first, end] : freedIn[static_cast<std::size_t>(y)]) {
                std::fill(free_.begin() + first, free_.begin() + end, true);
            }
            const std::size_t rowStart = error_.at(0, y);
            std::copy_n(error_.indices().begin() + static_cast<std::ptrdiff_t>(rowStart), width_,
                        before_.begin());
            RowRuns& runs = runsOfRow_[static_cast<std::size_t>(y)];
            // Bytes that buy less than their price are taken back while later passes can
            // still spend them.
            float lowered = 0;
            if (merging) {
                bool merged = false;
                lowered -= mergeAbsoluteRuns(error_, y, runs, mergePrice, merged);
                if (merged) {
                    error_.runsOf(y, runs);
                    ++changes;
                }
            }
            lowered += error_.refineRow(y, runs, free_, changes);
            error_.runsOf(y, runs);
            const std::size_t bytes = runs.bytes + 2;
            const auto added =
                static_cast<std::ptrdiff_t>(bytes) -
                static_cast<std::ptrdiff_t>(bytesOfRow_[static_cast<std::size_t>(y)]);
            moved += added;
            bytesOfRow_[static_cast<std::size_t>(y)] = bytes;
            if (added > 0) {
                grown.push_back({y, lowered, added, before_});
            }
        }
        total_ = static_cast<std::uintmax_t>(static_cast<std::intmax_t>(total_) + moved);
        putBack(grown);
        return changes;
    }

  private:
    // Over the budget: the rows that bought least for their bytes go back as they were.
    void putBack(std::vector<RowChange>& grown) {
        if (total_ > budget_) {
            std::sort(grown.begin(), grown.end(), [](const RowChange& one, const RowChange& other) {
                return one.lowered * static_cast<float>(other.added) <
                       other.lowered * static_cast<float>(one.added);
            });
            for (const RowChange& row : grown) {
                if (total_ <= budget_) {
                    break;
                }
                const std::size_t rowStart = error_.at(0, row.y);
                for (int x = 0; x < width_; ++x) {
                    if (error_.indices()[rowStart + static_cast<std::size_t>(x)] !=
                        row.was[static_cast<std::size_t>(x)]) {
                        error_.recolour(x, row.y, row.was[static_cast<std::size_t>(x)]);
                    }
                }
                RowRuns& runs = runsOfRow_[static_cast<std::size_t>(row.y)];
                error_.runsOf(row.y, runs);
                total_ = total_ - bytesOfRow_[static_cast<std::size_t>(row.y)] + runs.bytes + 2;
                bytesOfRow_[static_cast<std::size_t>(row.y)] = runs.bytes + 2;
            }
        }
    }

    BlurredError& error_;
    const FittedImage& image_;
    int width_;
    int height_;
    std::vector<RowRuns>& runsOfRow_;
    std::vector<std::size_t>& bytesOfRow_;
    std::uintmax_t& total_;
    std::uintmax_t budget_;
    std::vector<float> gains_;
    std::vector<bool> free_;
    // The stretches worth freeing at a price, row by row.
    std::vector<std::vector<Freed>> candidates_;
    std::vector<std::uint8_t> before_;
};

}  // namespace

std::vector<std::uint8_t> spendSpareBytes(const FittedImage& image,
                                          std::span<const std::uint8_t> content, int passes,
                                          const RefinementTarget& target, std::uintmax_t budget) {
    BlurredError error(image, std::vector<std::uint8_t>(content.begin(), content.end()), target);
    const int height = error.height();
    const std::vector<std::uint8_t> start = composePicture(image, content);
    const std::uintmax_t fileBytes =
        encodeRle4Bitmap(kStartupPictureWidth, kStartupPictureHeight, start).size();
    std::vector<std::size_t> bytesOfRow(static_cast<std::size_t>(height));
    std::vector<RowRuns> runsOfRow(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        error.runsOf(y, runsOfRow[static_cast<std::size_t>(y)]);
        bytesOfRow[static_cast<std::size_t>(y)] = runsOfRow[static_cast<std::size_t>(y)].bytes + 2;
    }
    // Header, colours, the bars' rows and the end of the bitmap: what no change here moves.
    const std::uintmax_t fixed =
        fileBytes - std::accumulate(bytesOfRow.begin(), bytesOfRow.end(), std::uintmax_t{0});
    if (fileBytes > budget) {
        return std::move(error.indices());
    }
    std::uintmax_t total = fileBytes;
    Spending spending(error, image, runsOfRow, bytesOfRow, total, budget);
    float price = kFirstPrice;
    for (int pass = 0; pass < passes; ++pass) {
        const std::uintmax_t spare = budget - total;
        spending.measureGains();
        // Merging is priced as if a share of the budget were spare at least: with next to
        // nothing spare the price of a byte would have no bound, and merging would take away
        // detail that the bytes it saves could not buy back.
        const float mergePrice =
            pass < kMergingPasses
                ? spending.priceToSpend(static_cast<float>(std::max<std::uintmax_t>(
                                            spare, budget / kLeastSpareForMerging)) *
                                            kSpentShare,
                                        price)
                : 0;
        price = spending.priceToSpend(static_cast<float>(spare) * kSpentShare, price);
        spending.stretchesAt(price);
        if (spending.refineRows(pass < kMergingPasses, mergePrice) == 0) {
            break;
        }
    }
    keepDarkLight(error, image, target, runsOfRow, bytesOfRow, total, budget);
    assert(total ==
           fixed + std::accumulate(bytesOfRow.begin(), bytesOfRow.end(), std::uintmax_t{0}));
    (void)fixed;
    return std::move(error.indices());
}

}  // namespace tavro
