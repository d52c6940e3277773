#include "url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/utf8.hpp"

namespace tevani::base {
namespace {

constexpr int kEof = -1;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(int c) { return is_digit(c) || is_alpha(c); }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_any(int c, std::string_view set) {
  return c != kEof && set.find(static_cast<char>(c)) != std::string_view::npos;
}
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }
int byte_at(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : kEof;
}

int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  return to_lower(c) - 'a' + 10;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != to_lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// ---- Percent-encoding -------------------------------------------------------

// The standard's percent-encode sets; each also covers C0 controls and non-ASCII.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return is_any(b, " \"<>`");
    case EncodeSet::kQuery:
      return is_any(b, " \"#<>");
    case EncodeSet::kSpecialQuery:
      return is_any(b, " \"#<>'");
    case EncodeSet::kPath:
      return is_any(b, " \"#<>?`{}");
    case EncodeSet::kUserinfo:
      return is_any(b, " \"#<>?`{}/:;=@[\\]^|");
  }
  return true;
}

// Input is valid UTF-8, so encoding byte by byte is UTF-8 percent-encoding.
void percent_encode(std::string& out, int c, EncodeSet set) {
  const auto b = static_cast<unsigned char>(c);
  if (!in_encode_set(b, set)) {
    out += static_cast<char>(b);
    return;
  }
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// Strips leading and trailing C0 controls and spaces, then every tab and newline.
// Bad UTF-8 becomes U+FFFD, so every later step may treat non-ASCII bytes as
// whole code points.
std::string clean_input(std::string_view in) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    if (ch != '\t' && ch != '\n' && ch != '\r') out += ch;
  }
  return sanitize_utf8(out);
}

// ---- Schemes, drive letters, dot segments --------------------------------------

struct SpecialScheme {
  std::string_view name;
  int default_port;  // -1: none
};
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{
    {{"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || is_any(s[2], "/\\?#"));
}

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  for (std::size_t first : {1u, 3u}) {
    if (s.size() > first && is_single_dot(s.substr(0, first)) && is_single_dot(s.substr(first)))
      return true;
  }
  return false;
}

// ---- IPv4 -------------------------------------------------------------------

// Values are clamped well above 2^32 so that overlong inputs cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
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
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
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
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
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
  if (!out || out->empty() || std::any_of(out->begin(), out->end(), [](char ch) {
        return is_forbidden_domain_byte(static_cast<unsigned char>(ch));
      })) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> parse_opaque_host(std::string_view in) {
  std::string out;
  for (char ch : in) {
    const int c = static_cast<unsigned char>(ch);
    if (is_forbidden_host_byte(c)) return std::nullopt;
    percent_encode(out, c, EncodeSet::kC0Control);
  }
  return out;
}

// Returns the serialised host.
std::optional<std::string> parse_host(std::string_view in, bool is_opaque) {
  if (in.starts_with('[')) {
    if (!in.ends_with(']')) return std::nullopt;
    auto address = Ipv6Parser(in.substr(1, in.size() - 2)).run();
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(in);
  auto ascii = domain_to_ascii(sanitize_utf8(percent_decode(in)));
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace

// ---- Parser -----------------------------------------------------------------

class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : base_(base), in_(clean_input(input)) {}

  std::optional<Url> run() {
    const auto size = static_cast<std::ptrdiff_t>(in_.size());
    for (;; ++p_) {
      if (!step(byte_at(in_, static_cast<std::size_t>(p_)))) return std::nullopt;
      if (p_ >= size) break;
    }
    url_.href_ = url_.serialize();
    return std::move(url_);
  }

 private:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  // Returns false on failure.
  bool step(int c) {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start(c);
      case State::kScheme:
        return scheme(c);
      case State::kNoScheme:
        return no_scheme(c);
      case State::kSpecialRelativeOrAuthority:
        return slashes(c, State::kRelative);
      case State::kSpecialAuthoritySlashes:
        return slashes(c, State::kSpecialAuthorityIgnoreSlashes);
      case State::kPathOrAuthority:
        return path_or_authority(c);
      case State::kRelative:
        return relative(c);
      case State::kRelativeSlash:
        return relative_slash(c);
      case State::kSpecialAuthorityIgnoreSlashes:
        return ignore_slashes(c);
      case State::kAuthority:
        return authority(c);
      case State::kHost:
        return host(c);
      case State::kPort:
        return port(c);
      case State::kFile:
        return file(c);
      case State::kFileSlash:
        return file_slash(c);
      case State::kFileHost:
        return file_host(c);
      case State::kPathStart:
        return path_start(c);
      case State::kPath:
        return path(c);
      case State::kOpaquePath:
        return opaque_path(c);
      case State::kQuery:
        return query(c);
      case State::kFragment:
        return fragment(c);
    }
    return false;
  }

  // Input after the current character, and from it.
  std::string_view remaining() const {
    return std::string_view(in_).substr(static_cast<std::size_t>(p_) + 1);
  }
  std::string_view from_pointer() const {
    return std::string_view(in_).substr(static_cast<std::size_t>(p_));
  }
  void reconsume() { --p_; }
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  bool has_file_base() const { return base_ && base_->scheme_ == "file"; }

  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = find_special(url_.scheme_) != nullptr;
  }

  void copy_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void start_query() {
    url_.query_ = "";
    state_ = State::kQuery;
  }
  void start_fragment() {
    url_.fragment_ = "";
    state_ = State::kFragment;
  }

  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
      return;
    if (!path.empty()) path.pop_back();
  }

  bool scheme_start(int c) {
    if (is_alpha(c)) {
      buffer_ += to_lower(c);
      state_ = State::kScheme;
    } else {
      state_ = State::kNoScheme;
      reconsume();
    }
    return true;
  }

  bool scheme(int c) {
    if (is_alnum(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += to_lower(c);
      return true;
    }
    if (c != ':') {  // not a scheme after all: start over without one
      buffer_.clear();
      state_ = State::kNoScheme;
      p_ = -1;
      return true;
    }
    set_scheme(std::exchange(buffer_, {}));
    if (url_.scheme_ == "file") {
      state_ = State::kFile;
    } else if (special_ && base_ && base_->scheme_ == url_.scheme_) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::kPathOrAuthority;
      ++p_;
    } else {
      url_.opaque_ = true;
      state_ = State::kOpaquePath;
    }
    return true;
  }

  bool no_scheme(int c) {
    if (!base_ || (base_->opaque_ && c != '#')) return false;
    if (base_->opaque_) {
      set_scheme(base_->scheme_);
      url_.opaque_ = true;
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      start_fragment();
      return true;
    }
    state_ = base_->scheme_ == "file" ? State::kFile : State::kRelative;
    reconsume();
    return true;
  }

  // "//" leads to the authority; anything else is reconsumed in `otherwise`.
  bool slashes(int c, State otherwise) {
    if (c == '/' && remaining().starts_with('/')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      ++p_;
    } else {
      state_ = otherwise;
      reconsume();
    }
    return true;
  }

  bool path_or_authority(int c) {
    if (c == '/') {
      state_ = State::kAuthority;
    } else {
      state_ = State::kPath;
      reconsume();
    }
    return true;
  }

  bool relative(int c) {
    set_scheme(base_->scheme_);
    if (c == '/' || (special_ && c == '\\')) {
      state_ = State::kRelativeSlash;
      return true;
    }
    copy_base_authority();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query_.reset();
      shorten_path();
      state_ = State::kPath;
      reconsume();
    }
    return true;
  }

  bool relative_slash(int c) {
    if (special_ && (c == '/' || c == '\\')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::kAuthority;
    } else {
      copy_base_authority();
      state_ = State::kPath;
      reconsume();
    }
    return true;
  }

  bool ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::kAuthority;
      reconsume();
    }
    return true;
  }

  bool authority(int c) {
    if (c == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char ch : buffer_) {
        if (ch == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode(password_token_seen_ ? url_.password_ : url_.username_,
                       static_cast<unsigned char>(ch), EncodeSet::kUserinfo);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      // Everything since the last '@' is the host: read it again.
      p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return true;
  }

  bool set_host_from_buffer() {
    auto parsed = parse_host(buffer_, !special_);
    if (!parsed) return false;
    url_.host_ = std::move(*parsed);
    buffer_.clear();
    return true;
  }

  bool host(int c) {
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty() || !set_host_from_buffer()) return false;
      state_ = State::kPort;
    } else if (ends_authority(c)) {
      reconsume();
      if (special_ && buffer_.empty()) return false;
      if (!set_host_from_buffer()) return false;
      state_ = State::kPathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return true;
  }

  bool port(int c) {
    if (is_digit(c)) {
      buffer_ += static_cast<char>(c);
      return true;
    }
    if (!ends_authority(c)) return false;
    if (!buffer_.empty()) {
      unsigned value = 0;
      for (char ch : buffer_) {
        value = value * 10 + static_cast<unsigned>(ch - '0');
        if (value > 65535) return false;
      }
      const auto* special = find_special(url_.scheme_);
      const bool is_default = special && special->default_port == static_cast<int>(value);
      url_.port_ = is_default ? std::nullopt : std::optional(static_cast<std::uint16_t>(value));
      buffer_.clear();
    }
    state_ = State::kPathStart;
    reconsume();
    return true;
  }

  bool file(int c) {
    set_scheme("file");
    url_.host_ = "";
    if (c == '/' || c == '\\') {
      state_ = State::kFileSlash;
      return true;
    }
    if (!has_file_base()) {
      state_ = State::kPath;
      reconsume();
      return true;
    }
    url_.host_ = base_->host_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query_.reset();
      if (starts_with_windows_drive_letter(from_pointer())) {
        url_.path_.clear();
      } else {
        shorten_path();
      }
      state_ = State::kPath;
      reconsume();
    }
    return true;
  }

  bool file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::kFileHost;
      return true;
    }
    if (has_file_base()) {
      url_.host_ = base_->host_;
      // A path relative to the base's root keeps the base's drive.
      const auto& base_path = base_->path_;
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_path.empty() &&
          is_normalized_windows_drive_letter(base_path[0])) {
        url_.path_.push_back(base_path[0]);
      }
    }
    state_ = State::kPath;
    reconsume();
    return true;
  }

  bool file_host(int c) {
    if (c != kEof && !is_any(c, "/\\?#")) {
      buffer_ += static_cast<char>(c);
      return true;
    }
    reconsume();
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/x": the drive is the first path segment; the path state takes the buffer as is.
      state_ = State::kPath;
      return true;
    }
    if (!buffer_.empty()) {
      if (!set_host_from_buffer()) return false;
      if (url_.host_ == "localhost") url_.host_ = "";
    } else {
      url_.host_ = "";
    }
    state_ = State::kPathStart;
    return true;
  }

  bool path_start(int c) {
    if (special_) {
      state_ = State::kPath;
      if (c != '/' && c != '\\') reconsume();
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      state_ = State::kPath;
      if (c != '/') reconsume();
    }
    return true;
  }

  bool path(int c) {
    const bool slash = c == '/' || (special_ && c == '\\');
    if (!(c == kEof || slash || c == '?' || c == '#')) {
      percent_encode(buffer_, c, EncodeSet::kPath);
      return true;
    }
    auto& segments = url_.path_;
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!slash) segments.emplace_back();
    } else if (is_single_dot(buffer_)) {
      if (!slash) segments.emplace_back();
    } else {
      if (url_.scheme_ == "file" && segments.empty() && is_windows_drive_letter(buffer_))
        buffer_[1] = ':';
      segments.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return true;
  }

  bool opaque_path(int c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      percent_encode(url_.opaque_path_, c, EncodeSet::kC0Control);
    }
    return true;
  }

  bool query(int c) {
    if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      percent_encode(*url_.query_, c, special_ ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
    }
    return true;
  }

  bool fragment(int c) {
    if (c != kEof) percent_encode(*url_.fragment_, c, EncodeSet::kFragment);
    return true;
  }

  Url url_;
  const Url* base_;
  std::string in_;
  std::ptrdiff_t p_ = 0;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

// ---- Url --------------------------------------------------------------------

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  try {
    return UrlParser(input, base).run();
  } catch (...) {  // allocation failure on hostile input is a parse failure too
    return std::nullopt;
  }
}

std::string Url::serialize() const {
  std::string out = scheme_ + ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ':' + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out += ':' + std::to_string(*port_);
  } else if (!opaque_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";  // keeps "//" at the start of the path from reading as an authority
  }
  out += pathname();
  if (query_) out += '?' + *query_;
  if (fragment_) out += '#' + *fragment_;
  return out;
}

const std::string& Url::href() const { return href_; }
const std::string& Url::scheme() const { return scheme_; }
const std::string& Url::username() const { return username_; }
const std::string& Url::password() const { return password_; }
const std::optional<std::string>& Url::host() const { return host_; }
std::optional<std::uint16_t> Url::port() const { return port_; }
std::optional<std::string> Url::query() const { return query_; }
std::optional<std::string> Url::fragment() const { return fragment_; }
bool Url::is_special() const { return find_special(scheme_) != nullptr; }
bool Url::has_opaque_path() const { return opaque_; }

std::string Url::pathname() const {
  if (opaque_) return opaque_path_;
  std::string out;
  for (const auto& segment : path_) out += '/' + segment;
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (!is_special() || scheme_ == "file") return "null";
  std::string out = scheme_ + "://" + host_.value_or("");
  if (port_) out += ':' + std::to_string(*port_);
  return out;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && is_hex(byte_at(in, i + 1)) && is_hex(byte_at(in, i + 2))) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

}  // namespace tevani::base
