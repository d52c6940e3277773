#include "bridge/json_reader.hpp"

#include <simdjson.h>

#include <cstdint>
#include <string>

namespace tevani::bridge {
namespace {

using nlohmann::json;

// Whether the text has a number "-0" (which the general library reads as a
// signed integer, and this reader as the same 0 as "0").
bool has_negative_zero(std::string_view text) {
  for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
    const char next = at + 2 < text.size() ? text[at + 2] : ' ';
    if (next != '.' && next != 'e' && next != 'E' && (next < '0' || next > '9')) return true;
  }
  return false;
}

// Nesting is bounded by the caller's depth check before anything is read.
bool convert(simdjson::dom::element element, json& out, bool& zero) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::ARRAY: {
      out = json::array();
      simdjson::dom::array array;
      if (element.get(array) != simdjson::SUCCESS) return false;
      for (simdjson::dom::element item : array) {
        json value;
        if (!convert(item, value, zero)) return false;
        out.push_back(std::move(value));
      }
      return true;
    }
    case Type::OBJECT: {
      out = json::object();
      simdjson::dom::object object;
      if (element.get(object) != simdjson::SUCCESS) return false;
      for (simdjson::dom::key_value_pair member : object) {
        json value;
        if (!convert(member.value, value, zero)) return false;
        out[std::string(member.key)] = std::move(value);
      }
      return true;
    }
    case Type::STRING:
      out = std::string(element.get_string().value_unsafe());
      return true;
    case Type::INT64: {
      const std::int64_t value = element.get_int64().value_unsafe();
      if (value == 0) zero = true;
      if (value >= 0)
        out = static_cast<std::uint64_t>(value);
      else
        out = value;
      return true;
    }
    case Type::UINT64:
      out = element.get_uint64().value_unsafe();
      return true;
    case Type::DOUBLE:
      out = element.get_double().value_unsafe();
      return true;
    case Type::BOOL:
      out = element.get_bool().value_unsafe();
      return true;
    case Type::NULL_VALUE:
      out = nullptr;
      return true;
  }
  return false;
}

}  // namespace

std::optional<json> read_json_quickly(std::string_view text) {
  // A parser per call: one kept for later calls would keep the buffers of
  // the largest message read, for as long as the shell runs.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS)
    return std::nullopt;
  json value;
  bool zero = false;
  if (!convert(root, value, zero)) return std::nullopt;
  if (zero && has_negative_zero(text)) return std::nullopt;
  return value;
}

}  // namespace tevani::bridge
