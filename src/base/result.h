#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavrin::base {

// The failure half of a Result, kept apart so that `return Err{...}` reads plainly.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;
Err(const char*)->Err<std::string>;

// A value or an error, shaped like std::expected (not available in C++20).
template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  template <class U>
  requires std::is_constructible_v<E, U> Result(Err<U> err)
      : data_(std::in_place_index<1>, E(std::move(err.error))) {}  // NOLINT

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const E& error() const { return std::get<1>(data_); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class U>
  requires std::is_constructible_v<E, U> Result(Err<U> err)
      : error_(E(std::move(err.error))), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const E& error() const { return error_; }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tavrin::base

namespace tavrin {
// The vocabulary of every layer, so that code anywhere in the project writes `Result<T>` plainly.
using base::Err;
using base::Result;
using base::Status;
}  // namespace tavrin
