#include "base/url_pattern.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace tevani::base {
namespace {

// ---- Text helpers ------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ---- Tokens ------------------------------------------------------------------

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar
};

struct Token {
  TokenType type;
  std::size_t index;  // byte offset of the token in the pattern
  std::string_view value;
};

// Strict tokenizing refuses malformed syntax; lenient tokenizing (used to
// split a whole pattern into components) keeps it as an invalid-char token
// and leaves the refusal to the component that contains it.
enum class Policy { kStrict, kLenient };

bool is_name_start(char c) { return is_alpha(c) || c == '$' || c == '_'; }
bool is_name_part(char c) { return is_name_start(c) || is_digit(c); }

Result<std::vector<Token>> tokenize(std::string_view in, Policy policy) {
  std::vector<Token> tokens;
  std::size_t index = 0;
  const auto add = [&](TokenType type, std::size_t next, std::size_t value_at,
                       std::size_t value_length) {
    tokens.push_back({type, index, in.substr(value_at, value_length)});
    index = next;
  };
  // False when the policy refuses it; the caller then fails with the reason.
  const auto malformed = [&](std::size_t next) {
    if (policy == Policy::kStrict) return false;
    add(TokenType::kInvalidChar, next, index, next - index);
    return true;
  };

  while (index < in.size()) {
    const char c = in[index];
    const std::size_t next = index + 1;
    switch (c) {
      case '*':
        add(TokenType::kAsterisk, next, index, 1);
        continue;
      case '+':
      case '?':
        add(TokenType::kOtherModifier, next, index, 1);
        continue;
      case '{':
        add(TokenType::kOpen, next, index, 1);
        continue;
      case '}':
        add(TokenType::kClose, next, index, 1);
        continue;
      default:
        break;
    }
    if (c == '\\') {
      if (next == in.size()) {
        if (!malformed(next)) return fail("a pattern cannot end with a backslash");
        continue;
      }
      const std::size_t length = decode_utf8(in, next).length;
      add(TokenType::kEscapedChar, next + length, next, length);
      continue;
    }
    if (c == ':') {
      std::size_t end = next;
      while (end < in.size() && (end == next ? is_name_start(in[end]) : is_name_part(in[end])))
        ++end;
      // Which non-ASCII letters may continue a name would take Unicode's
      // identifier tables; such names are refused rather than guessed.
      if (end < in.size() && !is_ascii(in[end])) {
        return fail("group names are limited to ASCII letters, digits, '$' and '_'");
      }
      if (end == next) {
        if (!malformed(next)) return fail("':' must start a group name");
        continue;
      }
      add(TokenType::kName, end, next, end - next);
      continue;
    }
    if (c == '(') {
      int depth = 1;
      std::size_t pos = next;
      const char* why = nullptr;
      while (pos < in.size()) {
        const char r = in[pos];
        if (!is_ascii(r)) {
          why = "a regular-expression group takes ASCII only";
        } else if (pos == next && r == '?') {
          why = "a regular-expression group cannot start with '?'";
        } else if (r == '\\') {
          if (pos + 1 == in.size() || !is_ascii(in[pos + 1])) {
            why = "bad escape in a regular-expression group";
          } else {
            pos += 2;
            continue;
          }
        } else if (r == ')') {
          if (--depth == 0) {
            ++pos;
            break;
          }
        } else if (r == '(') {
          ++depth;
          if (pos + 1 == in.size() || in[pos + 1] != '?') why = "capturing groups cannot nest";
        }
        if (why) break;
        ++pos;
      }
      if (!why && depth != 0) why = "unbalanced '('";
      if (!why && pos - next == 1) why = "empty regular-expression group";
      if (why) {
        if (!malformed(next)) return fail(why);
        continue;
      }
      add(TokenType::kRegexp, pos, next, pos - next - 1);
      continue;
    }
    const std::size_t length = decode_utf8(in, index).length;
    add(TokenType::kChar, index + length, index, length);
  }
  add(TokenType::kEnd, index, index, 0);
  return tokens;
}

// ---- Components and canonicalization -------------------------------------------

enum Component : std::size_t {
  kProtocol,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash
};
constexpr std::size_t kComponentCount = 8;

constexpr std::array<std::string_view, 6> kSpecialSchemes{"ftp",   "file", "http",
                                                          "https", "ws",   "wss"};

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// How fixed text of each component is brought to the form a parsed URL has,
// so that "/a b" in a pattern meets "/a%20b" in a URL.
enum class Canon {
  kProtocol,
  kUserinfo,
  kHostname,
  kIpv6Hostname,
  kPort,
  kPathname,
  kOpaquePathname,
  kSearch,
  kHash
};

enum class EncodeSet { kC0Control, kFragment, kSpecialQuery, kUserinfo };

bool needs_encoding(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  const auto in = [b](std::string_view chars) {
    return chars.find(static_cast<char>(b)) != std::string_view::npos;
  };
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return in(" \"<>`");
    case EncodeSet::kSpecialQuery:
      return in(" \"#<>'");
    case EncodeSet::kUserinfo:
      return in(" \"#<>?`{}/:;=@[\\]^|");
  }
  return true;
}

std::string percent_encode(std::string_view in, EncodeSet set, bool drop_tabs_and_newlines) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : in) {
    if (drop_tabs_and_newlines && (ch == '\t' || ch == '\n' || ch == '\r')) continue;
    const auto b = static_cast<unsigned char>(ch);
    if (!needs_encoding(b, set)) {
      out += ch;
      continue;
    }
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

Result<std::string> canonicalize(Canon canon, std::string_view value) {
  if (value.empty()) return std::string();
  switch (canon) {
    case Canon::kProtocol: {
      const auto url = Url::parse(std::string(value) + "://dummy.test");
      if (!url) return fail("invalid scheme \"" + std::string(value) + "\"");
      return url->scheme();
    }
    case Canon::kUserinfo:
      return percent_encode(value, EncodeSet::kUserinfo, false);
    case Canon::kHostname: {
      // Parsed as the host of a special URL, whole: text that would end the
      // host early (or make it userinfo or a port) is refused, not cut off.
      int brackets = 0;
      for (char ch : value) {
        brackets += ch == '[' ? 1 : ch == ']' ? -1 : 0;
        if (std::string_view("/?#\\@").find(ch) != std::string_view::npos ||
            (ch == ':' && brackets <= 0)) {
          return fail("invalid host name \"" + std::string(value) + "\"");
        }
      }
      const auto url = Url::parse("https://" + std::string(value) + "/");
      if (!url || !url->host()) return fail("invalid host name \"" + std::string(value) + "\"");
      return *url->host();
    }
    case Canon::kIpv6Hostname: {
      std::string out;
      for (char ch : value) {
        if (!is_hex(ch) && ch != '[' && ch != ']' && ch != ':') {
          return fail("invalid IPv6 host \"" + std::string(value) + "\"");
        }
        out += to_lower(ch);
      }
      return out;
    }
    case Canon::kPort: {
      unsigned long port = 0;
      for (char ch : value) {
        if (!is_digit(ch))
          return fail("a port must be a decimal number: \"" + std::string(value) + "\"");
        port = port * 10 + static_cast<unsigned long>(ch - '0');
        if (port > 65535) return fail("port out of range: \"" + std::string(value) + "\"");
      }
      return std::to_string(port);
    }
    case Canon::kPathname: {
      // Run through the URL parser's path handling (dot segments, '\\' as '/',
      // percent-encoding). A leading "/-" keeps a relative piece such as
      // ".." from being taken as a dot segment of its own.
      const bool leading_slash = value.front() == '/';
      std::string path = leading_slash ? "" : "/-";
      for (char ch : value) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '\t' || ch == '\n' || ch == '\r') continue;
        // Would end the path, or be trimmed at the end of the text; encoded as the path itself
        // encodes them.
        if (b <= 0x20 || ch == '?' || ch == '#') {
          path += percent_encode(std::string_view(&ch, 1), EncodeSet::kUserinfo, false);
        } else {
          path += ch;
        }
      }
      const auto url = Url::parse("https://dummy.test" + path);
      if (!url) return fail("invalid path \"" + std::string(value) + "\"");
      std::string out = url->pathname();
      if (!leading_slash) out = out.size() >= 2 ? out.substr(2) : std::string();
      return out;
    }
    case Canon::kOpaquePathname:
      return percent_encode(value, EncodeSet::kC0Control, true);
    case Canon::kSearch:
      return percent_encode(value, EncodeSet::kSpecialQuery, true);
    case Canon::kHash:
      return percent_encode(value, EncodeSet::kFragment, true);
  }
  return fail("unknown component");
}

// ---- Pattern parts -------------------------------------------------------------

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class Modifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type;
  std::string value;  // the text of fixed text and regexp parts
  Modifier modifier;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string_view delimiter;  // what a segment wildcard stops at ("" for nothing)
  std::string_view prefix;     // a char that, right before a group, belongs to it
};
constexpr Options kDefaultOptions{"", ""};
constexpr Options kHostnameOptions{".", ""};
constexpr Options kPathnameOptions{"/", "/"};

// The regular-expression texts that stand for the two wildcards; a group
// written as one of them is that wildcard, not a regular expression.
std::string segment_wildcard_regexp(Options options) {
  std::string out = "[^";
  for (char ch : options.delimiter) {
    if (std::string_view(".+*?^${}()[]|/\\").find(ch) != std::string_view::npos) out += '\\';
    out += ch;
  }
  return out + "]+?";
}
constexpr std::string_view kFullWildcardRegexp = ".*";

// Splits one component's pattern into parts: pending fixed text is gathered
// and flushed as one canonicalized piece before each group.
class PartParser {
 public:
  PartParser(std::vector<Token> tokens, Options options, Canon canon)
      : tokens_(std::move(tokens)),
        options_(options),
        canon_(canon),
        segment_regexp_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::kChar);
      const Token* name = try_consume(TokenType::kName);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name);
      if (name || regexp_or_wildcard) {
        std::string_view prefix = char_token ? char_token->value : std::string_view();
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix = {};
        }
        if (auto flushed = flush_pending(); !flushed) return std::unexpected(flushed.error());
        const Token* modifier = try_consume_modifier();
        if (auto added = add_part(prefix, name, regexp_or_wildcard, {}, modifier); !added)
          return std::unexpected(added.error());
        continue;
      }
      const Token* fixed = char_token ? char_token : try_consume(TokenType::kEscapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::kOpen)) {
        const std::string prefix = consume_text();
        name = try_consume(TokenType::kName);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name);
        const std::string suffix = consume_text();
        if (!try_consume(TokenType::kClose))
          return fail("a '{' group is not closed where expected");
        const Token* modifier = try_consume_modifier();
        if (auto added = add_part(prefix, name, regexp_or_wildcard, suffix, modifier); !added)
          return std::unexpected(added.error());
        continue;
      }
      if (auto flushed = flush_pending(); !flushed) return std::unexpected(flushed.error());
      if (!try_consume(TokenType::kEnd)) {
        return fail("unexpected \"" + std::string(tokens_[index_].value) + "\"");
      }
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::kOtherModifier);
    return token ? token : try_consume(TokenType::kAsterisk);
  }
  // After a name, '*' is a modifier; elsewhere it is the full wildcard.
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* token = try_consume(TokenType::kRegexp);
    if (!name && !token) token = try_consume(TokenType::kAsterisk);
    return token;
  }
  std::string consume_text() {
    std::string text;
    for (;;) {
      const Token* token = try_consume(TokenType::kChar);
      if (!token) token = try_consume(TokenType::kEscapedChar);
      if (!token) return text;
      text += token->value;
    }
  }

  Result<void> flush_pending() {
    if (pending_.empty()) return {};
    auto encoded = canonicalize(canon_, pending_);
    pending_.clear();
    if (!encoded) return std::unexpected(encoded.error());
    if (!encoded->empty())
      parts_.push_back({PartType::kFixedText, std::move(*encoded), Modifier::kNone, {}, {}, {}});
    return {};
  }

  Result<void> add_part(std::string_view prefix, const Token* name_token,
                        const Token* regexp_or_wildcard, std::string_view suffix,
                        const Token* modifier_token) {
    Modifier modifier = Modifier::kNone;
    if (modifier_token) {
      const char m = modifier_token->value.front();
      modifier = m == '?'   ? Modifier::kOptional
                 : m == '*' ? Modifier::kZeroOrMore
                            : Modifier::kOneOrMore;
    }
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::kNone) {
      pending_ += prefix;
      return {};
    }
    if (auto flushed = flush_pending(); !flushed) return flushed;
    if (!name_token && !regexp_or_wildcard) {
      // A "{text}" group with a modifier: fixed text that may be absent or repeat.
      if (prefix.empty()) return {};
      auto encoded = canonicalize(canon_, prefix);
      if (!encoded) return std::unexpected(encoded.error());
      parts_.push_back({PartType::kFixedText, std::move(*encoded), modifier, {}, {}, {}});
      return {};
    }
    std::string regexp;
    if (!regexp_or_wildcard) {
      regexp = segment_regexp_;
    } else if (regexp_or_wildcard->type == TokenType::kAsterisk) {
      regexp = kFullWildcardRegexp;
    } else {
      regexp = regexp_or_wildcard->value;
    }
    PartType type = PartType::kRegexp;
    if (regexp == segment_regexp_) {
      type = PartType::kSegmentWildcard, regexp.clear();
    } else if (regexp == kFullWildcardRegexp) {
      type = PartType::kFullWildcard, regexp.clear();
    }
    std::string name =
        name_token ? std::string(name_token->value) : std::to_string(next_numeric_name_++);
    for (const auto& part : parts_) {
      if (part.name == name) return fail("duplicate group name \"" + name + "\"");
    }
    auto encoded_prefix = canonicalize(canon_, prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    auto encoded_suffix = canonicalize(canon_, suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    parts_.push_back({type, std::move(regexp), modifier, std::move(name),
                      std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  Options options_;
  Canon canon_;
  std::string segment_regexp_;
  std::vector<Part> parts_;
  std::string pending_;
  unsigned next_numeric_name_ = 0;
};

// ---- Matching programs -------------------------------------------------------------

// A component compiles to a small nondeterministic automaton, run over the
// text with all live states at once: time linear in the text, no recursion,
// no backtracking blow-up however the wildcards are stacked.
struct Instr {
  enum class Op : std::uint8_t { kChar, kAny, kAnyBut, kSplit, kJump, kMatch } op;
  char ch = 0;                 // kChar: the byte; kAnyBut: the excluded byte
  std::uint32_t x = 0, y = 0;  // kSplit: both targets; kJump: x
};
using Code = std::vector<Instr>;

std::uint32_t here(const Code& code) { return static_cast<std::uint32_t>(code.size()); }

void emit_literal(Code& code, std::string_view text) {
  for (char ch : text) code.push_back({Instr::Op::kChar, ch});
}

// Zero or more of anything, or one or more of anything but the delimiter.
void emit_wildcard(Code& code, PartType type, std::string_view delimiter) {
  if (type == PartType::kFullWildcard) {
    const auto split = here(code);
    code.push_back({Instr::Op::kSplit, 0, split + 1, 0});
    code.push_back({Instr::Op::kAny});
    code.push_back({Instr::Op::kJump, 0, split});
    code[split].y = here(code);
    return;
  }
  const auto start = here(code);
  if (delimiter.empty()) {
    code.push_back({Instr::Op::kAny});
  } else {
    code.push_back({Instr::Op::kAnyBut, delimiter.front()});
  }
  code.push_back({Instr::Op::kSplit, 0, start, start + 2});
}

template <class Body>
void emit_repeated(Code& code, Modifier modifier, Body body) {
  switch (modifier) {
    case Modifier::kNone:
      body();
      return;
    case Modifier::kOptional: {
      const auto split = here(code);
      code.push_back({Instr::Op::kSplit, 0, split + 1, 0});
      body();
      code[split].y = here(code);
      return;
    }
    case Modifier::kZeroOrMore: {
      const auto split = here(code);
      code.push_back({Instr::Op::kSplit, 0, split + 1, 0});
      body();
      code.push_back({Instr::Op::kJump, 0, split});
      code[split].y = here(code);
      return;
    }
    case Modifier::kOneOrMore: {
      const auto start = here(code);
      body();
      code.push_back({Instr::Op::kSplit, 0, start, here(code) + 1});
      return;
    }
  }
}

// Each part means what the standard's generated regular expression means:
// a group with a prefix or suffix repeats as prefix, value, then
// (suffix, prefix, value)*, then suffix.
Code emit_program(const std::vector<Part>& parts, Options options) {
  Code code;
  for (const auto& part : parts) {
    if (part.type == PartType::kFixedText) {
      emit_repeated(code, part.modifier, [&] { emit_literal(code, part.value); });
      continue;
    }
    const auto value = [&] { emit_wildcard(code, part.type, options.delimiter); };
    if (part.prefix.empty() && part.suffix.empty()) {
      emit_repeated(code, part.modifier, value);
      continue;
    }
    if (part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional) {
      emit_repeated(code, part.modifier, [&] {
        emit_literal(code, part.prefix);
        value();
        emit_literal(code, part.suffix);
      });
      continue;
    }
    emit_repeated(
        code, part.modifier == Modifier::kZeroOrMore ? Modifier::kOptional : Modifier::kNone, [&] {
          emit_literal(code, part.prefix);
          value();
          emit_repeated(code, Modifier::kZeroOrMore, [&] {
            emit_literal(code, part.suffix);
            emit_literal(code, part.prefix);
            value();
          });
          emit_literal(code, part.suffix);
        });
  }
  code.push_back({Instr::Op::kMatch});
  return code;
}

bool run_program(const Code& code, std::string_view text) {
  // Sparse state sets; `seen` marks what the current step has added.
  std::vector<std::uint32_t> current, next, stack;
  std::vector<std::size_t> seen(code.size(), 0);
  std::size_t step = 1;
  const auto add = [&](std::vector<std::uint32_t>& list, std::uint32_t pc) {
    stack.push_back(pc);
    while (!stack.empty()) {
      const auto at = stack.back();
      stack.pop_back();
      if (seen[at] == step) continue;
      seen[at] = step;
      const Instr& instr = code[at];
      if (instr.op == Instr::Op::kJump) {
        stack.push_back(instr.x);
      } else if (instr.op == Instr::Op::kSplit) {
        stack.push_back(instr.y);
        stack.push_back(instr.x);
      } else {
        list.push_back(at);
      }
    }
  };
  add(current, 0);
  for (char ch : text) {
    ++step;
    next.clear();
    for (const auto pc : current) {
      const Instr& instr = code[pc];
      const bool takes = (instr.op == Instr::Op::kChar && instr.ch == ch) ||
                         instr.op == Instr::Op::kAny ||
                         (instr.op == Instr::Op::kAnyBut && instr.ch != ch);
      if (takes) add(next, pc + 1);
    }
    if (next.empty()) return false;
    std::swap(current, next);
  }
  for (const auto pc : current) {
    if (code[pc].op == Instr::Op::kMatch) return true;
  }
  return false;
}

Result<Code> compile_component(std::string_view pattern, Canon canon, Options options) {
  auto tokens = tokenize(pattern, Policy::kStrict);
  if (!tokens) return std::unexpected(tokens.error());
  auto parts = PartParser(std::move(*tokens), options, canon).run();
  if (!parts) return std::unexpected(parts.error());
  for (const auto& part : *parts) {
    if (part.type == PartType::kRegexp) {
      return fail("regular-expression groups such as \"(" + part.value + ")\" are not supported");
    }
  }
  return emit_program(*parts, options);
}

bool matches_special_scheme(const Code& protocol) {
  for (auto scheme : kSpecialSchemes) {
    if (run_program(protocol, scheme)) return true;
  }
  return false;
}

// ---- Splitting a whole pattern into components ---------------------------------------

using ComponentTexts = std::array<std::optional<std::string>, kComponentCount>;

class ComponentSplitter {
 public:
  ComponentSplitter(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  Result<ComponentTexts> run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::kEnd) {
        if (state_ == State::kInit) {
          // No scheme: the whole text is a path, search or hash.
          rewind();
          if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else {
            change_state(State::kPathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::kAuthority) {
          rewind_and_set_state(State::kHostname);
          index_ += increment_;
          continue;
        }
        change_state(State::kDone, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::kOpen) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::kClose) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      if (auto stepped = step(); !stepped) return std::unexpected(stepped.error());
      index_ += increment_;
    }
    if (result_[kHostname] && !result_[kPort]) result_[kPort] = "";
    return std::move(result_);
  }

 private:
  enum class State {
    kInit,
    kProtocol,
    kAuthority,
    kUsername,
    kPassword,
    kHostname,
    kPort,
    kPathname,
    kSearch,
    kHash,
    kDone
  };

  Result<void> step() {
    switch (state_) {
      case State::kInit:
        if (is_char(index_, ':')) rewind_and_set_state(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_char(index_, ':')) {
          if (auto special = compute_protocol_is_special(); !special) return special;
          State next = State::kPathname;
          std::size_t skip = 1;
          if (is_char(index_ + 1, '/') && is_char(index_ + 2, '/')) {
            next = State::kAuthority, skip = 3;
          } else if (protocol_is_special_) {
            next = State::kAuthority;
          }
          change_state(next, skip);
        }
        break;
      case State::kAuthority:
        if (is_char(index_, '@')) {
          rewind_and_set_state(State::kUsername);
        } else if (is_char(index_, '/') || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::kHostname);
        }
        break;
      case State::kUsername:
        if (is_char(index_, ':')) {
          change_state(State::kPassword, 1);
        } else if (is_char(index_, '@')) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (is_char(index_, '@')) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        if (is_char(index_, '[')) {
          ++ipv6_bracket_depth_;
        } else if (is_char(index_, ']')) {
          --ipv6_bracket_depth_;
        } else if (is_char(index_, ':') && ipv6_bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else if (is_char(index_, '/')) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPort:
        if (is_char(index_, '/')) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPathname:
        if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kSearch:
        if (is_hash_prefix()) change_state(State::kHash, 1);
        break;
      case State::kHash:
      case State::kDone:
        break;
    }
    return {};
  }

  const Token& safe_token(std::size_t i) const {
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }

  // A character of the text itself (written plainly, escaped, or malformed
  // syntax), as opposed to pattern syntax.
  bool is_char(std::size_t i, char value) const {
    const Token& token = safe_token(i);
    if (token.value.size() != 1 || token.value.front() != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }
  bool is_hash_prefix() const { return is_char(index_, '#'); }
  // '?' right after a name, group or wildcard is that one's modifier.
  bool is_search_prefix() const {
    if (is_char(index_, '?')) return true;
    if (safe_token(index_).value != "?") return false;
    if (index_ == 0) return true;
    const auto previous = safe_token(index_ - 1).type;
    return !(previous == TokenType::kName || previous == TokenType::kRegexp ||
             previous == TokenType::kClose || previous == TokenType::kAsterisk);
  }

  static std::optional<Component> component_of(State state) {
    switch (state) {
      case State::kProtocol:
        return kProtocol;
      case State::kUsername:
        return kUsername;
      case State::kPassword:
        return kPassword;
      case State::kHostname:
        return kHostname;
      case State::kPort:
        return kPort;
      case State::kPathname:
        return kPathname;
      case State::kSearch:
        return kSearch;
      case State::kHash:
        return kHash;
      default:
        return std::nullopt;
    }
  }

  std::string component_text() const {
    const std::size_t start = safe_token(component_start_).index;
    return std::string(input_.substr(start, tokens_[index_].index - start));
  }

  void change_state(State next, std::size_t skip) {
    if (const auto component = component_of(state_)) result_[*component] = component_text();
    // A host passed over on the way ("mailto:*", "sc:/x") is empty, not "*".
    // (The standard also empties a passed-over path or search; here those
    // become "*" anyway, see UrlPattern::parse.)
    const bool before_host = state_ >= State::kProtocol && state_ <= State::kPassword;
    if (before_host && next >= State::kPort && next != State::kDone && !result_[kHostname])
      result_[kHostname] = "";
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set_state(State next) {
    rewind();
    state_ = next;
  }

  Result<void> compute_protocol_is_special() {
    const auto protocol = compile_component(component_text(), Canon::kProtocol, kDefaultOptions);
    if (!protocol) return std::unexpected(protocol.error());
    protocol_is_special_ = matches_special_scheme(*protocol);
    return {};
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  ComponentTexts result_;
  State state_ = State::kInit;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  std::size_t component_start_ = 0;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_is_special_ = false;
};

bool is_ipv6_hostname_pattern(std::string_view hostname) {
  return hostname.size() >= 2 &&
         (hostname[0] == '[' ||
          ((hostname[0] == '{' || hostname[0] == '\\') && hostname[1] == '['));
}

}  // namespace

struct UrlPattern::Program {
  std::array<Code, kComponentCount> components;
};

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
  if (!is_utf8(pattern)) return fail("the pattern is not valid UTF-8");
  auto tokens = tokenize(pattern, Policy::kLenient);
  if (!tokens) return std::unexpected(tokens.error());
  auto texts = ComponentSplitter(pattern, std::move(*tokens)).run();
  if (!texts) return std::unexpected(texts.error());
  auto& text = *texts;
  // There is no base URL to take a scheme from.
  if (!text[kProtocol]) return fail("the pattern has no scheme");

  if (text[kProtocol]->ends_with(':')) text[kProtocol]->pop_back();
  if (text[kSearch] && text[kSearch]->starts_with('?')) text[kSearch]->erase(0, 1);
  if (text[kHash] && text[kHash]->starts_with('#')) text[kHash]->erase(0, 1);
  // A grant written as an origin (with or without "/") covers all of it.
  for (auto component : {kSearch, kHash}) {
    if (text[component] && text[component]->empty()) text[component].reset();
  }
  if (text[kPathname] && (text[kPathname]->empty() || *text[kPathname] == "/"))
    text[kPathname].reset();
  for (auto& component : text) {
    if (!component) component = "*";
  }
  if (default_port(*text[kProtocol]) == *text[kPort]) text[kPort] = "";

  auto program = std::make_shared<Program>();
  auto& code = program->components;
  std::optional<Error> refused;  // the first component that does not compile
  const auto compile = [&](Component component, Canon canon, Options options) {
    auto compiled = compile_component(*text[component], canon, options);
    if (!compiled) {
      refused = std::move(compiled.error());
      return false;
    }
    code[component] = std::move(*compiled);
    return true;
  };
  if (!compile(kProtocol, Canon::kProtocol, kDefaultOptions))
    return std::unexpected(std::move(*refused));
  const bool special = matches_special_scheme(code[kProtocol]);
  const bool compiled =
      compile(kUsername, Canon::kUserinfo, kDefaultOptions) &&
      compile(kPassword, Canon::kUserinfo, kDefaultOptions) &&
      compile(kHostname,
              is_ipv6_hostname_pattern(*text[kHostname]) ? Canon::kIpv6Hostname : Canon::kHostname,
              kHostnameOptions) &&
      compile(kPort, Canon::kPort, kDefaultOptions) &&
      compile(kPathname, special ? Canon::kPathname : Canon::kOpaquePathname,
              special ? kPathnameOptions : kDefaultOptions) &&
      compile(kSearch, Canon::kSearch, kDefaultOptions) &&
      compile(kHash, Canon::kHash, kDefaultOptions);
  if (!compiled) return std::unexpected(std::move(*refused));
  return UrlPattern(std::move(program));
}

bool UrlPattern::matches(const Url& url) const {
  const auto port = url.port();
  const std::array<std::string, kComponentCount> values{
      url.scheme(),
      url.username(),
      url.password(),
      url.host().value_or(""),
      port ? std::to_string(*port) : std::string(),
      url.pathname(),
      url.query().value_or(""),
      url.fragment().value_or(""),
  };
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    if (!run_program(program_->components[i], values[i])) return false;
  }
  return true;
}

bool UrlPattern::matches(std::string_view url) const {
  const auto parsed = Url::parse(url);
  return parsed && matches(*parsed);
}

}  // namespace tevani::base
