/*
 * Holds either a value or an Error in one variant, index 0 for the value and 1 for the error. Ok
 * tests the index; Value and Err assert the matching side, and Value on an rvalue moves the value
 * out.
 */
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "base/error.h"

namespace watchdog {

// A value, or the error that kept the operation from producing one.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : outcome_(std::in_place_index<1>, std::move(error)) {}

  bool Ok() const { return outcome_.index() == 0; }

  T& Value() & {
    assert(Ok());
    return std::get<0>(outcome_);
  }
  const T& Value() const& {
    assert(Ok());
    return std::get<0>(outcome_);
  }
  T&& Value() && {
    assert(Ok());
    return std::get<0>(std::move(outcome_));
  }

  const Error& Err() const {
    assert(!Ok());
    return std::get<1>(outcome_);
  }

 private:
  std::variant<T, Error> outcome_;
};

}  // namespace watchdog
