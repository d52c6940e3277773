/*
 * Parses URL text, alone or against a base URL, into the fields of a Url and writes those fields
 * back out as text. UrlParser is a state machine: run feeds one byte at a time to step, which
 * passes it to the handler of the current state, and the handler stores the byte, changes state or
 * fails. Handlers can move the read position back so that another state sees the same byte, and
 * they share one buffer for the piece being read. Once the input is used up, run serialises the
 * fields into href_.
 */
#include "base/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/url_host.hpp"
#include "base/url_text.hpp"
#include "base/utf8.hpp"

namespace tevani::base {
namespace {

using namespace url_text;
using url_host::parse_host;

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
  // Splits after one or three characters, the two lengths of a single dot, to cover "..", ".%2e",
  // "%2e." and "%2e%2e".
  for (std::size_t first : {1u, 3u}) {
    if (s.size() > first && is_single_dot(s.substr(0, first)) && is_single_dot(s.substr(first)))
      return true;
  }
  return false;
}

}  // namespace

// ---- Parser -----------------------------------------------------------------

class UrlParser {
 public:
  // `base` is kept as a pointer and must outlive the parser. One parser serves for one run, which
  // moves the result out.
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
    // The current byte must exist, because substr throws once p_ is at the end; callers have just
    // matched it as ':' or '/'.
    return std::string_view(in_).substr(static_cast<std::size_t>(p_) + 1);
  }
  std::string_view from_pointer() const {
    return std::string_view(in_).substr(static_cast<std::size_t>(p_));
  }
  void reconsume() { --p_; }
  // The standard's "reconsume in the X state": the same character again, in X.
  void reconsume_in(State next) {
    state_ = next;
    reconsume();
  }
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  bool has_file_base() const { return base_ && base_->scheme_ == "file"; }

  // Keeps special_ in step with the scheme. Later handlers read the flag, so the scheme has to be
  // set through here.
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

  // Drops the last segment, but not the drive of a file URL: ".." at "/C:" stays at "/C:".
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
      reconsume_in(State::kNoScheme);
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
      // The loop moves this to 0, so "foo/bar" is read again from its "f".
      p_ = -1;
      return true;
    }
    set_scheme(std::exchange(buffer_, {}));
    if (url_.scheme_ == "file") {
      state_ = State::kFile;
    } else if (special_ && base_ && base_->scheme_ == url_.scheme_) {
      // A special scheme equal to the base's may still be relative: "https:x" resolves against an
      // https base, while without a base x is read as the host.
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
    // An opaque base such as "mailto:a" has no path to resolve against, so a fragment is all that
    // may be added to it; even empty input fails.
    if (!base_ || (base_->opaque_ && c != '#')) return false;
    if (base_->opaque_) {
      set_scheme(base_->scheme_);
      url_.opaque_ = true;
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      start_fragment();
      return true;
    }
    reconsume_in(base_->scheme_ == "file" ? State::kFile : State::kRelative);
    return true;
  }

  // "//" leads to the authority; anything else is reconsumed in `otherwise`.
  bool slashes(int c, State otherwise) {
    if (c == '/' && remaining().starts_with('/')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      ++p_;
    } else {
      reconsume_in(otherwise);
    }
    return true;
  }

  bool path_or_authority(int c) {
    if (c == '/') {
      state_ = State::kAuthority;
    } else {
      reconsume_in(State::kPath);
    }
    return true;
  }

  // The base's path and query carried over, then what the character starts:
  // a query, a fragment, or a path relative to the base's (which
  // `trim_base_path` first shortens).
  template <typename TrimBasePath>
  void continue_base_path(int c, TrimBasePath trim_base_path) {
    // An empty reference keeps the base's path and query and drops its fragment; "?" replaces the
    // query and "#" keeps it. For "c" against "/a/b?q" the query goes, the path is cut to "/a" and
    // then grows to "/a/c".
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query_.reset();
      // Must run before reconsume_in moves p_, because the file version looks at the text from the
      // current byte.
      trim_base_path();
      reconsume_in(State::kPath);
    }
  }

  bool relative(int c) {
    set_scheme(base_->scheme_);
    if (c == '/' || (special_ && c == '\\')) {
      state_ = State::kRelativeSlash;
      return true;
    }
    copy_base_authority();
    continue_base_path(c, [this] { shorten_path(); });
    return true;
  }

  bool relative_slash(int c) {
    if (special_ && (c == '/' || c == '\\')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::kAuthority;
    } else {
      copy_base_authority();
      reconsume_in(State::kPath);
    }
    return true;
  }

  bool ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      reconsume_in(State::kAuthority);
    }
    return true;
  }

  bool authority(int c) {
    if (c == '@') {
      // The last "@" ends the credentials, so an earlier one belongs to them: "a@b@h" gives the
      // username "a%40b".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char ch : buffer_) {
        // The first colon alone divides name from password. The flag outlives the buffer, so text
        // before a later "@" still goes to the password.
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
        // Checked at each digit, so the value stays below 655360 and cannot overflow however many
        // digits come.
        if (value > 65535) return false;
      }
      const auto* special = find_special(url_.scheme_);
      const bool is_default = special && special->default_port == static_cast<int>(value);
      url_.port_ = is_default ? std::nullopt : std::optional(static_cast<std::uint16_t>(value));
      buffer_.clear();
    }
    reconsume_in(State::kPathStart);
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
      reconsume_in(State::kPath);
      return true;
    }
    url_.host_ = base_->host_;
    continue_base_path(c, [this] {
      // A reference such as "C|/x" names its own drive, so nothing of the base's path is kept.
      if (starts_with_windows_drive_letter(from_pointer()))
        url_.path_.clear();
      else
        shorten_path();
    });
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
    reconsume_in(State::kPath);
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
      // A dot segment at the end leaves an empty segment so that the final slash stays: "/a/b/.."
      // becomes "/a/". When a slash follows, the next segment does that job.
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
  // The scheme, credentials, host, port or path segment being read. Handlers empty it before
  // moving to the next piece, save file_host, which hands a drive letter on to the path state.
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
  // No segments give "", and one empty segment gives "/".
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
    // Decoded output is not scanned again, so "%2541" gives "%41". An escape cut short at the end,
    // as in "%4", stays as written.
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
