// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>
#include <variant>

// The project's one way to tell a failure: a value or the failure in its place (`Expected`),
// `Status` where there is no value, and the failures that most layers share.
namespace tavro {

// A failure inside a platform operation that ends the program with the error report. `message`
// is the DOS text shown on the screen; `hostDetail` (path and reason) goes to stderr once the
// terminal is restored.
struct PlatformFailure {
    std::string message;
    std::string hostDetail;
};

// A value, or the expected failure that stands in its place: by default the one that ends the
// program; a layer with failures of its own (a disk image's refusal) names its type.
template <typename T, typename Failure = PlatformFailure>
class [[nodiscard]] Expected {
  public:
    Expected(T value) : state_(std::move(value)) {}
    Expected(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Failure& failure() const { return std::get<Failure>(state_); }

  private:
    std::variant<T, Failure> state_;
};

// What a step that gives nothing back gives when it works: Expected<Success, ...> is the step's
// success or its failure.
struct Success {};
using Status = Expected<Success>;

// A host call that failed, by its errno: the caller words what it means.
struct SystemError {
    int code = 0;
};

}  // namespace tavro
