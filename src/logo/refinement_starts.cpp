// SPDX-License-Identifier: MIT
#include "logo/refinement_starts.hpp"

#include <exception>

namespace tavro {

RefinementStarts::RefinementStarts(StepPictures& pictures,
                                   const std::vector<Refinement>& refinements)
    : pictures_(pictures),
      refinements_(refinements),
      starts_(refinements.size()),
      mapped_(std::make_unique<std::once_flag[]>(refinements.size())) {}

void RefinementStarts::map(std::size_t at) {
    // A thread that comes while another maps this start waits for it. If the mapping throws, the
    // flag stays unset and the next caller tries again.
    std::call_once(mapped_[at],
                   [&] { starts_[at] = pictures_.mapper().map(*refinements_[at].second); });
}

void RefinementStarts::mapAll() {
    try {
        for (std::size_t at = 0; at < refinements_.size(); ++at) {
            if (refinements_[at].second) {
                map(at);
            }
        }
        // Each mapping has finished by now, so a later map() of the same starts finds its flag set
        // and leaves the mapper alone.
        pictures_.releaseMapper();
        allMapped_.set_value();
    } catch (...) {
        allMapped_.set_exception(std::current_exception());
    }
}

std::vector<std::uint8_t> RefinementStarts::take(std::size_t at) {
    // Waits for mapAll(), and rethrows its exception if it failed.
    mappedFuture_.get();
    return std::move(starts_[at]);
}

}  // namespace tavro
