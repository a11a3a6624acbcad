// SPDX-License-Identifier: MIT
#include "logo/worker_threads.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace tavro {

unsigned coresToWorkOn() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Where the affinity call fails, hardware_concurrency() stands in; it may answer 0, which the
    // clamp raises to 1.
    const unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                               ? static_cast<unsigned>(CPU_COUNT(&allowed))
                               : std::thread::hardware_concurrency();
    return std::clamp(cores, 1U, kMostThreads);
}

void shareOut(std::size_t count, const std::function<void(std::size_t, std::size_t)>& part) {
    const std::size_t parts = std::min<std::size_t>(coresToWorkOn(), count);
    // A count of 0 also comes here, so `part` is still called once, with (0, 0).
    if (parts <= 1) {
        part(0, count);
        return;
    }
    std::vector<std::jthread> helpers;
    helpers.reserve(parts - 1);
    for (std::size_t at = 1; at < parts; ++at) {
        // Neighbouring parts share the same bound formula, so they leave no gap: 10 over 4 parts
        // gives 0-2, 2-5, 5-7, 7-10. `part` can be captured by reference because the jthreads join
        // before this function returns.
        helpers.emplace_back(
            [&part, count, parts, at] { part(count * at / parts, count * (at + 1) / parts); });
    }
    part(0, count / parts);
}

HelperThreads::HelperThreads(std::vector<std::function<void()>> jobs, std::size_t most)
    : jobs_(std::move(jobs)) {
    // coresToWorkOn() is at least 1, so the unsigned subtraction cannot wrap.
    const std::size_t helpers = std::min<std::size_t>({coresToWorkOn() - 1, jobs_.size(), most});
    threads_.reserve(helpers);
    for (std::size_t helper = 0; helper < helpers; ++helper) {
        threads_.emplace_back([this] { work(); });
    }
}

void HelperThreads::work() {
    // The atomic increment hands each index to one helper; a job that throws does not stop the
    // later ones.
    for (std::size_t job = next_++; job < jobs_.size(); job = next_++) {
        try {
            jobs_[job]();
        } catch (...) {
            const std::lock_guard lock(failedMutex_);
            if (!failed_) {
                failed_ = std::current_exception();
            }
        }
    }
}

void HelperThreads::finish() {
    // Destroying the jthreads joins them, so `failed_` can then be read without the lock.
    threads_.clear();
    if (failed_) {
        std::rethrow_exception(failed_);
    }
}

}  // namespace tavro
