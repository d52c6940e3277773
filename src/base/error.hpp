// Errors are values across the code base: a printable message, carried in
// std::expected. GError is converted to this in exactly one place (glib_error).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tevani::base {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace tevani::base
