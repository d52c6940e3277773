/*
 * Checks the JSON type of a command argument before converting it, so that bad input becomes an
 * error value instead of an exception from the JSON library. A handler picks a value with `member`
 * and hands it to the reader for the type it wants. An absent member arrives there as null, which
 * each reader but the optional one refuses.
 */
#include "bridge/arguments.hpp"

#include <utility>

namespace tevani::bridge {

using base::Result;
using nlohmann::json;

base::Error must_be(std::string_view name, std::string_view what) {
  return {std::string(name) + " must be " + std::string(what)};
}

namespace {

std::unexpected<base::Error> refuse(std::string_view name, std::string_view what) {
  return std::unexpected(must_be(name, what));
}

}  // namespace

// Returns a reference into `object` or to a shared null, without copying, so `object` must outlive
// the result.
const json& member(const json& object, std::string_view name) {
  static const json none;
  if (!object.is_object()) return none;
  auto found = object.find(name);
  return found == object.end() ? none : *found;
}

Result<std::string> string_argument(const json& value, std::string_view name) {
  if (!value.is_string()) return refuse(name, "a string");
  return value.get<std::string>();
}

Result<std::optional<std::string>> optional_string_argument(const json& value,
                                                            std::string_view name) {
  // An absent member and an explicit null both end here; an empty string is still a value.
  if (value.is_null()) return std::optional<std::string>();
  auto text = string_argument(value, name);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Result<bool> bool_argument(const json& value, std::string_view name) {
  if (!value.is_boolean()) return refuse(name, "a boolean");
  return value.get<bool>();
}

Result<std::uint64_t> unsigned_argument(const json& value, std::string_view name,
                                        std::string_view what) {
  // The JSON parser stores non-negative integers as unsigned, so -1 and 1.0 are both refused.
  if (!value.is_number_unsigned()) return refuse(name, what);
  return value.get<std::uint64_t>();
}

Result<std::uint32_t> id_argument(const json& value, std::string_view name, std::string_view what) {
  if (!value.is_number_unsigned()) return refuse(name, what);
  // Keeps the low 32 bits: 4294967297 becomes 1.
  return value.get<std::uint32_t>();
}

Result<std::vector<unsigned char>> bytes_argument(const json& value, std::string_view name) {
  constexpr std::string_view what = "an array of bytes";
  if (!value.is_array()) return refuse(name, what);
  std::vector<unsigned char> bytes;
  bytes.reserve(value.size());
  for (const auto& byte : value) {
    // The type is tested before the value is read. One bad element, such as 256 or -1, refuses the
    // whole array.
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return refuse(name, what);
    bytes.push_back(static_cast<unsigned char>(byte.get<std::uint64_t>()));
  }
  return bytes;
}

Result<std::vector<std::string>> strings_argument(const json& value, std::string_view name) {
  constexpr std::string_view what = "an array of strings";
  if (!value.is_array()) return refuse(name, what);
  std::vector<std::string> strings;
  strings.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return refuse(name, what);
    strings.push_back(item.get<std::string>());
  }
  return strings;
}

}  // namespace tevani::bridge
