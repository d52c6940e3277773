// The quick JSON reader against the general library: whatever the quick one
// reads must be exactly what the general one reads, down to each number's
// kind; declining is always allowed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/json_reader.hpp"

namespace {

using nlohmann::json;

bool same(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same(*it, *other)) return false;
    }
    return true;
  }
  // Equal doubles, and the sign of a zero, which == does not tell apart.
  if (a.is_number_float())
    return a.get<double>() == b.get<double>() &&
           std::signbit(a.get<double>()) == std::signbit(b.get<double>());
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto quick = tevani::bridge::read_json_quickly(text);
  if (!quick) return 0;
  const json general = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (general.is_discarded() || !same(*quick, general)) std::abort();
  return 0;
}
