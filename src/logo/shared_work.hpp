// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>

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

}  // namespace tavro
