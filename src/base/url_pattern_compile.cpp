/*
 * Compiles the pattern text of one URL component into a short instruction list and runs such lists
 * over text. compile_component tokenizes strictly, PartParser turns the tokens into parts, and
 * emit_program turns the parts into Code. Fixed text goes through canonicalize on the way, so that
 * it has the form of a parsed URL's component and can be compared byte by byte. run_program
 * follows the alternatives side by side and records no captures; it only tells whether the whole
 * text matches.
 */
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/url.hpp"
#include "base/url_pattern_syntax.hpp"
#include "base/utf8.hpp"

namespace tevani::base::url_pattern_syntax {
namespace {

// ---- Canonicalization -----------------------------------------------------------

enum class EncodeSet { kC0Control, kFragment, kSpecialQuery, kUserinfo };

// '%' is in none of the sets, so text that is already escaped, such as "%20", is kept and not
// escaped twice.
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

// Works on bytes, so "é" in UTF-8 (C3 A9) becomes "%C3%A9". Tabs and newlines have to be dropped
// before needs_encoding() is asked, or they would come out as "%09", "%0A" and "%0D".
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

// Handles one piece of fixed text, not a whole component. Pieces are cut at groups, so a case may
// see a fragment such as "/a/" or "[20". Empty input returns before any parsing, since an empty
// prefix or suffix is normal.
Result<std::string> canonicalize(Canon canon, std::string_view value) {
  if (value.empty()) return std::string();
  switch (canon) {
    case Canon::kProtocol: {
      // The parser wants a whole URL, so the scheme gets a placeholder host. Reading it back gives
      // the normalized form, "https" for "HTTPS".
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
        // Counts open brackets, so that ':' passes inside "[::1]" but is refused in "a:1".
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
      // Only the characters are checked and lowered, since a piece may be just part of an address.
      // Zero runs are not shortened, so the address has to be written the way a parsed URL prints
      // it.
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
        // The limit is checked after each digit, so the value stays below 655360 and cannot
        // overflow.
        port = port * 10 + static_cast<unsigned long>(ch - '0');
        if (port > 65535) return fail("port out of range: \"" + std::string(value) + "\"");
      }
      // Printing the number drops leading zeros: "0080" becomes "80".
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
      // Takes the added "/-" off again. Dot segments can swallow it: "a/.." is parsed as "/-a/.."
      // and comes back as "/", which is too short for substr(2).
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

// A group keeps its prefix and suffix beside its value, so that a modifier covers them as well: in
// "/:id?" with prefix "/", the slash may be absent together with the value.
struct Part {
  PartType type;
  std::string value;  // the text of fixed text and regexp parts
  Modifier modifier;
  // Empty for fixed text. Used only to refuse duplicates, as matching records no captures.
  std::string name;
  std::string prefix;
  std::string suffix;
};

// The regular-expression texts that stand for the two wildcards; a group
// written as one of them is that wildcard, not a regular expression.
std::string segment_wildcard_regexp(Options options) {
  std::string out = "[^";
  for (char ch : options.delimiter) {
    // add_part compares by exact text. Delimiter "/" gives "[^\/]+?" here, so a group written as
    // "[^/]+?" is not taken for the wildcard.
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
      // A character is taken before looking for a group, because it may be the group's prefix.
      // With options_.prefix "/", "/a/:id" gathers "/a" as pending text, then finds the second '/'
      // followed by a name and makes it the prefix.
      const Token* char_token = try_consume(TokenType::kChar);
      const Token* name = try_consume(TokenType::kName);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name);
      if (name || regexp_or_wildcard) {
        std::string_view prefix = char_token ? char_token->value : std::string_view();
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix = {};
        }
        // The text gathered so far has to become a part first, or it would land behind the group.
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
        // Inside braces all text before the group is its prefix, whatever options_.prefix is. None
        // of these calls takes a nested '{', so that fails at the check for the closing brace.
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
      // What is left is the end or a token that fits nowhere, such as a '+' with nothing before
      // it.
      if (!try_consume(TokenType::kEnd)) {
        return fail("unexpected \"" + std::string(tokens_[index_].value) + "\"");
      }
    }
    return std::move(parts_);
  }

 private:
  // The returned pointers stay valid because tokens_ does not change after construction.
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
    // Adjacent text is canonicalized as one piece, which dot segments need: "/a/../b" becomes
    // "/b". A path piece of nothing but tabs comes out empty and adds no part.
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
    // A "{text}" group without a modifier is plain text, so "a{b}c" ends up as the single piece
    // "abc". The suffix is empty here, because consume_text() has already taken all the text as
    // the prefix.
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
    // Each kind of group is first written as regular-expression text and then recognised by it, so
    // ":id(.*)" becomes a full wildcard just as "*" does. Other texts stay kRegexp, which
    // compile_component refuses.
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
    // Unnamed groups are called "0", "1" and so on. A name may come back in another component,
    // since each component has a parser of its own.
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

std::uint32_t here(const Code& code) { return static_cast<std::uint32_t>(code.size()); }

void emit_literal(Code& code, std::string_view text) {
  for (char ch : text) code.push_back({Instr::Op::kChar, ch});
}

// Zero or more of anything, or one or more of anything but the delimiter.
void emit_wildcard(Code& code, PartType type, std::string_view delimiter) {
  // Placed at index 0, the full wildcard is: 0 split to 1 or 3, 1 any, 2 jump to 0. The split's
  // exit is filled in once the end is known.
  if (type == PartType::kFullWildcard) {
    const auto split = here(code);
    code.push_back({Instr::Op::kSplit, 0, split + 1, 0});
    code.push_back({Instr::Op::kAny});
    code.push_back({Instr::Op::kJump, 0, split});
    code[split].y = here(code);
    return;
  }
  // Takes one byte before the split, so at least one is required: at index 0, the split at 1 goes
  // back to 0 or on to 2. Only the first character of the delimiter counts.
  const auto start = here(code);
  if (delimiter.empty()) {
    code.push_back({Instr::Op::kAny});
  } else {
    code.push_back({Instr::Op::kAnyBut, delimiter.front()});
  }
  code.push_back({Instr::Op::kSplit, 0, start, start + 2});
}

// Puts the jumps for the modifier around the instructions that body appends; body is called once
// in each case. Positions are kept as indexes, not references, because body may make the vector
// reallocate.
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
      // here(code) is read before the split is added, so it is the split's own index, and adding 1
      // gives the instruction after it.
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
    // For "/:id*" with prefix "/" this is "/", value, then any number of "/", value, all of it
    // optional. It matches "", "/a" and "/a/b", but not "/a/", since a segment needs at least one
    // byte.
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
  // Has to come last: exits that were set to the end of the code land here, and pc + 1 in
  // run_program stays in range because something follows each instruction that takes a byte.
  code.push_back({Instr::Op::kMatch});
  return code;
}

}  // namespace

// Keeps the set of instructions reachable after each byte and does not backtrack, so the work is
// bounded by code size times text length. The code must not be empty, since instruction 0 is read
// at once.
bool run_program(const Code& code, std::string_view text) {
  // Sparse state sets; `seen` marks what the current step has added.
  std::vector<std::uint32_t> current, next, stack;
  // 0 stands for not yet added, as step starts at 1. Raising step clears the marks without
  // touching the vector.
  std::vector<std::size_t> seen(code.size(), 0);
  std::size_t step = 1;
  const auto add = [&](std::vector<std::uint32_t>& list, std::uint32_t pc) {
    stack.push_back(pc);
    while (!stack.empty()) {
      const auto at = stack.back();
      stack.pop_back();
      // Also ends loops that take no byte, as in "**", where the last jump can lead back to the
      // first split with nothing consumed.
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
      // kMatch takes no byte, so an alternative that reaches it with text left over is dropped.
      // That makes a match cover the whole text.
      const bool takes = (instr.op == Instr::Op::kChar && instr.ch == ch) ||
                         instr.op == Instr::Op::kAny ||
                         (instr.op == Instr::Op::kAnyBut && instr.ch != ch);
      if (takes) add(next, pc + 1);
    }
    if (next.empty()) return false;
    std::swap(current, next);
  }
  // Empty text skips the loop and is decided here: an empty pattern is just kMatch and accepts it.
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
  // Has to come before emit_program, which would treat a kRegexp part as a segment wildcard.
  for (const auto& part : *parts) {
    if (part.type == PartType::kRegexp) {
      return fail("regular-expression groups such as \"(" + part.value + ")\" are not supported");
    }
  }
  return emit_program(*parts, options);
}

bool matches_special_scheme(const Code& protocol) {
  // One fitting scheme is enough, so both "http{s}?" and "*" count as special.
  for (auto scheme : kSpecialSchemes) {
    if (run_program(protocol, scheme)) return true;
  }
  return false;
}

}  // namespace tevani::base::url_pattern_syntax
