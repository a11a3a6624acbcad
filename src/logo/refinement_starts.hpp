// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "logo/detail_step.hpp"
#include "logo/step_pictures.hpp"

namespace tavro {

// A refined step, and the step whose picture it starts from: none for the kept picture's own,
// which starts from the pixels kept.
using Refinement = std::pair<DetailStep, std::optional<DetailStep>>;

// The pictures that refinements of other steps start from, each mapped once, by whichever
// thread comes first. Once all are mapped the mapper's tables go, and only then do those
// refinements take their room.
class RefinementStarts {
  public:
    // `refinements` must outlive this.
    RefinementStarts(StepPictures& pictures, const std::vector<Refinement>& refinements);

    // Maps the picture that refinement `at` starts from, unless another thread has.
    void map(std::size_t at);
    // Maps every start and lets the mapper go. A mapping that fails fails the refinements
    // waiting for it.
    void mapAll();
    // The picture that refinement `at` starts from, the caller's, once every start is mapped.
    std::vector<std::uint8_t> take(std::size_t at);

  private:
    StepPictures& pictures_;
    const std::vector<Refinement>& refinements_;
    std::vector<std::vector<std::uint8_t>> starts_;
    std::unique_ptr<std::once_flag[]> mapped_;
    std::promise<void> allMapped_;
    std::shared_future<void> mappedFuture_ = allMapped_.get_future().share();
};

}  // namespace tavro
