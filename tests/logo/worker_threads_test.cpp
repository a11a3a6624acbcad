// SPDX-License-Identifier: MIT
#include "logo/worker_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace tavro {
namespace {

// Every job runs once on the helpers, and the first error of one reaches the caller of finish()
// instead of ending with the thread that met it.
TEST(HelperThreads, RunsEachJobOnceAndLetsOutTheirError) {
    if (coresToWorkOn() < 2) {
        std::printf("one core to work on: no helper runs the jobs here\n");
        return;
    }
    std::atomic<int> runs[5] = {};
    std::vector<std::function<void()>> jobs;
    for (std::atomic<int>& count : runs) {
        jobs.emplace_back([&count] { ++count; });
    }
    HelperThreads fine(std::move(jobs));
    fine.finish();
    for (const std::atomic<int>& count : runs) {
        EXPECT_EQ(count, 1);
    }

    HelperThreads failing({[] {}, [] { throw std::runtime_error("a job failed"); }, [] {}});
    EXPECT_THROW(failing.finish(), std::runtime_error);
}

}  // namespace
}  // namespace tavro
