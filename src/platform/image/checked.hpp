#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tavro {

// Why an image, a partition or a volume cannot be used: one line, without the image's path
// (the caller puts that in front).
struct Refusal {
    std::string reason;
};

// A value, or the refusal that stands in its place.
template <typename T>
class Checked {
  public:
    Checked(T value) : state_(std::move(value)) {}
    Checked(Refusal refusal) : state_(std::move(refusal)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& reason() const { return std::get<Refusal>(state_).reason; }

  private:
    std::variant<T, Refusal> state_;
};

}  // namespace tavro
