/*
 * Turns version text such as "1.4.0-rc.1+build.5" into a Version and back, and ranks versions
 * against each other. parse_version cuts the text into core, pre-release and build, then hands the
 * pieces to number and identifiers; the first bad piece ends parsing with an error message.
 * Comparison walks the same fields in order from major to build and stops at the first difference.
 */
#include "base/semver.hpp"

#include <charconv>

namespace tevani::base {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
bool all_digits(std::string_view text) {
  for (char c : text)
    if (!is_digit(c)) return false;
  return !text.empty();
}

Result<std::uint64_t> number(std::string_view text, const char* part) {
  if (text.empty()) return fail(std::string("empty ") + part + " number");
  if (!all_digits(text)) return fail(std::string("unexpected character in ") + part + " number");
  // A lone "0" passes while "01" is refused, so each value has one spelling.
  if (text.size() > 1 && text[0] == '0')
    return fail(std::string("invalid leading zero in ") + part + " number");
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Nothing but digits is left by now, so a failure here means a value above 18446744073709551615,
  // the top of 64 bits.
  if (error != std::errc() || end != text.data() + text.size())
    return fail(std::string("value of ") + part + " number exceeds the largest supported");
  return value;
}

Result<std::vector<std::string>> identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> out;
  const char* what = pre_release ? "pre-release" : "build metadata";
  // Runs at least once, so empty text, as after the dash in "1.0.0-", is refused as an empty
  // segment, and so is the tail of "rc.".
  while (true) {
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (part.empty()) return fail(std::string("empty identifier segment in ") + what);
    for (char c : part)
      if (!is_identifier_char(c)) return fail(std::string("unexpected character in ") + what);
    // Numeric pre-release identifiers alone are held to this: "rc.01" fails, but "rc.0a" and the
    // build metadata "01" pass.
    if (pre_release && all_digits(part) && part.size() > 1 && part[0] == '0')
      return fail("invalid leading zero in pre-release identifier");
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

// Numeric identifiers compare numerically and before alphanumeric ones.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Leading zeros (allowed in build metadata) do not change the value.
    auto strip = [](const std::string& s) {
      auto first = s.find_first_not_of('0');
      return first == std::string::npos ? std::string_view("0") : std::string_view(s).substr(first);
    };
    auto x = strip(a);
    auto y = strip(b);
    // With leading zeros gone, the longer number is the larger, and equal lengths compare digit by
    // digit. Numbers too long for 64 bits therefore still rank by value, and "10" is above "9".
    if (x.size() != y.size()) return x.size() <=> y.size();
    if (auto c = x.compare(y); c != 0) return c <=> 0;
    // Equal values written with different zeros still need an order: "7" comes before "007", and
    // only identical text compares equal.
    return a.size() <=> b.size();
  }
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  // When one list is the start of the other, the shorter is lower: "alpha" is below "alpha.1".
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ".") + part;
  return out;
}

}  // namespace

std::string Version::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Appended piece by piece: GCC 12 warns falsely about "x" + std::string at -O3.
  if (!pre_release.empty()) text.append("-").append(join(pre_release));
  if (!build.empty()) text.append("+").append(join(build));
  return text;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A pre-release is lower than the same version without one.
  if (pre_release.empty() != other.pre_release.empty())
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_lists(pre_release, other.pre_release); c != 0) return c;
  if (build.empty() != other.build.empty())
    return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_lists(build, other.build);
}

Result<Version> parse_version(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  Version version;
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  // A part that is present but empty must be told from an absent one: "1.0.0-" has to reach
  // identifiers and fail there, while "1.0.0" skips it.
  bool has_pre = false;
  bool has_build = false;
  // The plus is cut first because build metadata may contain dashes: in "1.0.0+a-b" the dash must
  // not start a pre-release. In "1.0.0-a-b" the first dash wins and leaves "a-b".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const char* parts[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = i < 2 ? core.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos)
      return fail(std::string("unexpected end of input while parsing ") + parts[i + 1] +
                  " version number");
    auto value = number(core.substr(0, dot), parts[i]);
    if (!value) return std::unexpected(value.error());
    *fields[i] = *value;
    if (i < 2) core.remove_prefix(dot + 1);
  }
  if (has_pre) {
    auto list = identifiers(pre, true);
    if (!list) return std::unexpected(list.error());
    version.pre_release = std::move(*list);
  }
  if (has_build) {
    auto list = identifiers(build, false);
    if (!list) return std::unexpected(list.error());
    version.build = std::move(*list);
  }
  return version;
}

}  // namespace tevani::base
