// A value or the message of why there is none, for the parsers of outside
// input. It does what std::expected does for them; those files are also
// built by the fuzzing compiler, whose standard library lacks std::expected.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tevani::base {

template <class T>
class Outcome;

struct Failure {
  std::string message;
  template <class T>
  operator Outcome<T>() const {
    return Outcome<T>(*this);
  }
};

inline Failure failure(std::string message) { return {std::move(message)}; }

template <class T>
class Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}
  explicit Outcome(Failure failure) : error_(std::move(failure.message)) {}
  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  T* operator->() { return &*value_; }
  const std::string& error() const { return error_; }
  std::optional<T>& value() { return value_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

}  // namespace tevani::base
