// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro {

// The most threads that tavro-logo works on at once.
inline constexpr unsigned kMostThreads = 8;

// The cores this process may run on, at most kMostThreads: a program pinned to two (taskset, a
// container's cpuset) gains nothing from more threads, which only hold more at once.
unsigned coresToWorkOn();

// Calls `part(begin, end)` for consecutive parts of [0, count) that together cover it, on up to
// coresToWorkOn() threads, the calling thread among them, and returns when all are done. The
// parts must not depend on one another.
void shareOut(std::size_t count, const std::function<void(std::size_t, std::size_t)>& part);

// Runs `jobs`, each once, from the first, on helper threads (coresToWorkOn() - 1 of them, and at
// most `most`) while the calling thread goes on with its own work. Jobs are work done ahead of
// the calling thread, which does whatever it needs of them itself: on one core none runs.
class HelperThreads {
  public:
    explicit HelperThreads(std::vector<std::function<void()>> jobs,
                           std::size_t most = std::numeric_limits<std::size_t>::max());
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;
    // Waits for the helpers; an error of a job was then let out by finish() or is dropped.
    ~HelperThreads() = default;

    // Waits for every job, and throws the first error that one of them threw.
    void finish();

  private:
    void work();

    std::vector<std::function<void()>> jobs_;
    std::atomic<std::size_t> next_{0};
    std::mutex failedMutex_;
    std::exception_ptr failed_;
    // Last, so that the helpers are joined before what they use goes.
    std::vector<std::jthread> threads_;
};

}  // namespace tavro
