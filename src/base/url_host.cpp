/*
 * Turns the host part of a URL into its normal written form, or nothing when it is invalid.
 * parse_host picks one of three routes: bracketed text goes through Ipv6Parser and serialize_ipv6,
 * an opaque host is checked and percent-encoded, and another host is percent-decoded and made into
 * an ASCII domain. A domain whose last label looks like a number must then also parse as IPv4.
 * Plain ASCII domains are simply lower-cased; the rest go through one ICU object opened at first
 * use.
 */
#include "base/url_host.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/url.hpp"
#include "base/url_text.hpp"
#include "base/utf8.hpp"

namespace tevani::base::url_host {
namespace {

using namespace url_text;

// ---- IPv4 -------------------------------------------------------------------

// Values are clamped well above 2^32 so that overlong inputs cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // A bare "0x" leaves no digits and counts as 0.
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    // "010" is 8 and "08" fails; a lone "0" is read as decimal.
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : s) {
    const bool ok =
        radix == 16 ? is_hex(ch) : (is_digit(ch) && static_cast<unsigned>(ch - '0') < radix);
    if (!ok) return std::nullopt;
    value = std::min<std::uint64_t>(value * radix + static_cast<unsigned>(hex_value(ch)),
                                    std::uint64_t{1} << 40);
  }
  return value;
}

bool ends_in_a_number(std::string_view s) {
  auto parts = split(s, '.');
  // One trailing dot is ignored, so "1.2.3.4." still counts as an address.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  // Digits are enough, even where they form no valid number: "a.09" must count here so that
  // parse_ipv4 refuses it instead of letting it pass as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char ch) { return is_digit(ch); }))
    return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
  auto parts = split(s, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  const std::size_t count = numbers.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// ---- IPv6 -------------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

class Ipv6Parser {
 public:
  explicit Ipv6Parser(std::string_view in) : in_(in) {}

  std::optional<Ipv6> run() {
    if (c() == ':') {
      if (byte_at(in_, p_ + 1) != ':') return std::nullopt;
      p_ += 2;
      // The gap takes up one zero piece here, and compress_ is the index where the pieces after
      // "::" are stored until finish moves them to the end. For "::1" both values become 1.
      compress_ = ++piece_;
    }
    while (c() != kEof) {
      if (piece_ == 8) return std::nullopt;
      if (c() == ':') {
        if (compress_) return std::nullopt;
        ++p_;
        compress_ = ++piece_;
        continue;
      }
      unsigned value = 0;
      std::size_t length = 0;
      for (; length < 4 && is_hex(c()); ++length, ++p_)
        value = value * 16 + static_cast<unsigned>(hex_value(c()));
      if (c() == '.') {
        if (length == 0 || piece_ > 6) return std::nullopt;
        // Goes back over the digits read as hex so that embedded_ipv4 can read them as decimal.
        // The address fills two pieces, hence the limit of 6, and has to end the input, hence the
        // break.
        p_ -= length;
        if (!embedded_ipv4()) return std::nullopt;
        break;
      }
      if (c() == ':') {
        ++p_;
        if (c() == kEof) return std::nullopt;
      } else if (c() != kEof) {
        return std::nullopt;
      }
      address_[piece_++] = static_cast<std::uint16_t>(value);
    }
    return finish();
  }

 private:
  int c() const { return byte_at(in_, p_); }

  bool embedded_ipv4() {
    int numbers_seen = 0;
    while (c() != kEof) {
      if (numbers_seen > 0) {
        if (c() != '.' || numbers_seen >= 4) return false;
        ++p_;
      }
      if (!is_digit(c())) return false;
      std::optional<unsigned> part;
      for (; is_digit(c()); ++p_) {
        // An optional without a value is not equal to 0, so a first digit passes and a digit after
        // a leading 0 is refused: "0" is accepted, "01" is not.
        if (part == 0u) return false;  // no leading zeros
        part = part.value_or(0) * 10 + static_cast<unsigned>(c() - '0');
        if (*part > 255) return false;
      }
      address_[piece_] = static_cast<std::uint16_t>(address_[piece_] * 0x100 + *part);
      ++numbers_seen;
      if (numbers_seen == 2 || numbers_seen == 4) ++piece_;
    }
    return numbers_seen == 4;
  }

  std::optional<Ipv6> finish() {
    if (!compress_) return piece_ == 8 ? std::optional(address_) : std::nullopt;
    std::size_t swaps = piece_ - *compress_;
    // Swaps the pieces behind the gap to the end, last one first, which brings zeros into the gap.
    // "1::2:3" has piece_ 4 and compress_ 2, so the 3 goes to index 7 and the 2 to index 6.
    for (std::size_t i = 7; i != 0 && swaps > 0; --i, --swaps)
      std::swap(address_[i], address_[*compress_ + swaps - 1]);
    return address_;
  }

  std::string_view in_;
  std::size_t p_ = 0;
  std::size_t piece_ = 0;
  std::optional<std::size_t> compress_;
  Ipv6 address_{};
};

std::string serialize_ipv6(const Ipv6& a) {
  // The first longest run of two or more zero pieces becomes "::".
  std::size_t best = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && a[end] == 0) ++end;
    if (end - i > best_length) best = i, best_length = end - i;
    i = end == i ? i + 1 : end;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before has already written one colon, so one more completes "::"; at the start
      // both are needed.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::array<char, 4> digits{};
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), a[i], 16);
    out.append(digits.data(), end);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ---- Hosts ------------------------------------------------------------------

bool is_forbidden_host_byte(int c) { return c == 0 || is_any(c, "\t\n\r #/:<>?@[\\]^|"); }
bool is_forbidden_domain_byte(int c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// An ASCII domain none of whose labels starts with "xn--" comes out of the
// full processing below lower-cased and otherwise unchanged: nothing in it can
// be mapped, be punycode, or make it a bidi domain.
bool is_plain_ascii_domain(std::string_view domain) {
  if (!is_ascii(domain)) return false;
  const auto labels = split(domain, '.');
  return std::none_of(labels.begin(), labels.end(), [](std::string_view label) {
    return label.size() >= 4 && iequals(label.substr(0, 4), "xn--");
  });
}

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Non-transitional processing with the bidi and joiner rules on and the STD3
// rules off, as browsers parse hosts. Immutable once open, so one instance is
// shared by every thread.
const UIDNA* idna() {
  // Opened once. If that fails, the null stays for the life of the process and each domain that
  // needs ICU is refused.
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE |
                            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
                        &status);
    if (U_FAILURE(status)) {
      uidna_close(opened);
      opened = nullptr;
    }
    return std::unique_ptr<UIDNA, IdnaCloser>(opened);
  }();
  return instance.get();
}

// Hosts skip the hyphen checks and the DNS length limits; ICU cannot switch
// those off, so their errors are the ones we let through.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The whole domain goes through at once: the bidi rule looks at every label
// once any label is right-to-left.
std::optional<std::string> idna_to_ascii(std::string_view domain) {
  const UIDNA* processor = idna();
  if (processor == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX))
    return std::nullopt;
  std::string out(domain.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(processor, domain.data(), static_cast<std::int32_t>(domain.size()),
                               out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
    // On overflow ICU reports the length it needs, and the second attempt uses it. A result that
    // fills the buffer exactly leaves no room for a terminator, which is a warning and does not
    // trip U_FAILURE.
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    // ICU reports faults in the domain itself through info.errors and not through status, so both
    // are checked.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::optional<std::string> out;
  if (is_plain_ascii_domain(domain)) {
    out.emplace();
    for (char ch : domain) *out += to_lower(static_cast<unsigned char>(ch));
  } else {
    out = idna_to_ascii(domain);
  }
  // Checked after mapping, because ICU can turn other characters into forbidden ones, such as the
  // fullwidth slash into "/".
  if (!out || out->empty() || std::any_of(out->begin(), out->end(), [](char ch) {
        return is_forbidden_domain_byte(static_cast<unsigned char>(ch));
      })) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> parse_opaque_host(std::string_view in) {
  std::string out;
  // Nothing is decoded or lower-cased here, so "%41" and "127.1" stay as written.
  for (char ch : in) {
    const int c = static_cast<unsigned char>(ch);
    if (is_forbidden_host_byte(c)) return std::nullopt;
    percent_encode(out, c, EncodeSet::kC0Control);
  }
  return out;
}

}  // namespace

// Returns the serialised host.
std::optional<std::string> parse_host(std::string_view in, bool is_opaque) {
  if (in.starts_with('[')) {
    // With both brackets required, the text has at least two characters and the length passed to
    // substr below cannot wrap.
    if (!in.ends_with(']')) return std::nullopt;
    auto address = Ipv6Parser(in.substr(1, in.size() - 2)).run();
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(in);
  // Decoding comes before the domain step and the number test after it, so digits written as "%31"
  // or in fullwidth form still count towards an IPv4 address. Once the last label is a number, a
  // failure in parse_ipv4 is final.
  auto ascii = domain_to_ascii(sanitize_utf8(percent_decode(in)));
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace tevani::base::url_host
