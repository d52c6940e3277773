/*
 * Turns the text of a URL pattern into one matching program per URL component and tests URLs
 * against them. UrlPattern::parse tokenizes the text, has ComponentSplitter cut it into component
 * texts, fills in defaults and hands each text to compile_component. The scheme is compiled before
 * the rest, because the path rules depend on it. The result is an immutable Program shared by
 * copies of the pattern, and matches() runs each program over its part of a parsed URL until one
 * refuses.
 */
#include "base/url_pattern.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/url_pattern_syntax.hpp"
#include "base/utf8.hpp"

namespace tevani::base {
namespace {

using namespace url_pattern_syntax;

// ---- Splitting a whole pattern into components ---------------------------------------

using ComponentTexts = std::array<std::optional<std::string>, kComponentCount>;

class ComponentSplitter {
 public:
  ComponentSplitter(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  Result<ComponentTexts> run() {
    while (index_ < tokens_.size()) {
      // change_state() and rewind() set this to 0, so that the token at the new index_ is looked
      // at again in the new state and not skipped.
      increment_ = 1;
      if (tokens_[index_].type == TokenType::kEnd) {
        if (state_ == kInit) {
          // No scheme: the whole text is a path, search or hash.
          rewind();
          if (is_hash_prefix()) {
            change_state(kHash, 1);
          } else if (is_search_prefix()) {
            change_state(kSearch, 1);
          } else {
            change_state(kPathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == kAuthority) {
          rewind_and_set_state(kHostname);
          index_ += increment_;
          continue;
        }
        change_state(kDone, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::kOpen) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      // Delimiters inside "{...}" do not split the pattern, so the '/' in "{a/b}" is passed over.
      // The closing token goes on to step(), where it matches no delimiter.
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
  // Each component's own state is the component itself; the splitter has
  // three more of its own.
  using State = std::size_t;
  static constexpr State kInit = kComponentCount;
  static constexpr State kAuthority = kComponentCount + 1;
  static constexpr State kDone = kComponentCount + 2;

  Result<void> step() {
    switch (state_) {
      case kInit:
        if (is_char(index_, ':')) rewind_and_set_state(kProtocol);
        break;
      case kProtocol:
        if (is_char(index_, ':')) {
          // Has to be known before the next state is chosen: "https:*" gets an authority even
          // without slashes, while "sc:*" goes straight to the path.
          if (auto special = compute_protocol_is_special(); !special) return special;
          State next = kPathname;
          std::size_t skip = 1;
          if (is_char(index_ + 1, '/') && is_char(index_ + 2, '/')) {
            next = kAuthority, skip = 3;
          } else if (protocol_is_special_) {
            next = kAuthority;
          }
          change_state(next, skip);
        }
        break;
      case kAuthority:
        if (is_char(index_, '@')) {
          rewind_and_set_state(kUsername);
        } else if (is_char(index_, '/') || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(kHostname);
        }
        break;
      case kUsername:
        if (is_char(index_, ':')) {
          change_state(kPassword, 1);
        } else if (is_char(index_, '@')) {
          change_state(kHostname, 1);
        }
        break;
      case kPassword:
        if (is_char(index_, '@')) change_state(kHostname, 1);
        break;
      case kHostname:
        // Keeps the colons of an IPv6 host from starting a port: in "[::1]:80" only the last ':'
        // is seen at depth 0.
        if (is_char(index_, '[')) {
          ++ipv6_bracket_depth_;
        } else if (is_char(index_, ']')) {
          --ipv6_bracket_depth_;
        } else if (is_char(index_, ':') && ipv6_bracket_depth_ == 0) {
          change_state(kPort, 1);
        } else {
          end_of_authority();
        }
        break;
      case kPort:
        end_of_authority();
        break;
      case kPathname:
        end_of_path();
        break;
      case kSearch:
        if (is_hash_prefix()) change_state(kHash, 1);
        break;
      default:  // the hash runs to the end; done is done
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
    if (state >= kComponentCount) return std::nullopt;
    return static_cast<Component>(state);
  }

  // After the host or the port, a path, a search or a hash may start.
  void end_of_authority() {
    if (is_char(index_, '/'))
      change_state(kPathname, 0);
    else
      end_of_path();
  }

  // After the path, a search or a hash may start.
  void end_of_path() {
    if (is_search_prefix())
      change_state(kSearch, 1);
    else if (is_hash_prefix())
      change_state(kHash, 1);
  }

  std::string component_text() const {
    // Token indexes are offsets into input_, so the text is cut out as written, with braces and
    // escapes left for compile_component. index_ must still be at the delimiter, which stays out.
    const std::size_t start = safe_token(component_start_).index;
    return std::string(input_.substr(start, tokens_[index_].index - start));
  }

  // Stores the text of the component being left, then starts the next one after skip tokens. The
  // text has to be taken before index_ and component_start_ move, since they mark its two ends.
  // kInit and kAuthority have no text to store.
  void change_state(State next, std::size_t skip) {
    if (const auto component = component_of(state_)) result_[*component] = component_text();
    // A host passed over on the way ("mailto:*", "sc:/x") is empty, not "*".
    // (The standard also empties a passed-over path or search; here those
    // become "*" anyway, see UrlPattern::parse.)
    const bool before_host = state_ <= kPassword || state_ == kAuthority;
    if (before_host && next >= kPort && next <= kHash && !result_[kHostname])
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
    // Compiled rather than compared as text, so that "http{s}?" counts as special too.
    const auto protocol = compile_component(component_text(), Canon::kProtocol, kDefaultOptions);
    if (!protocol) return std::unexpected(protocol.error());
    protocol_is_special_ = matches_special_scheme(*protocol);
    return {};
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  ComponentTexts result_;
  State state_ = kInit;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  std::size_t component_start_ = 0;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_is_special_ = false;
};

// The bracket may be written plainly, in a group or escaped: "[", "{[" or "\[". The size check
// keeps hostname[1] in range.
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
  // After this loop each optional holds a value, which the port comparison and the compile calls
  // below rely on.
  for (auto& component : text) {
    if (!component) component = "*";
  }
  // A URL without a port is matched as empty text, so a default port that is written out has to
  // become empty too: "443" with "https" gives "".
  if (default_port(*text[kProtocol]) == *text[kPort]) text[kPort] = "";

  auto program = std::make_shared<Program>();
  auto& code = program->components;
  std::optional<Error> refused;  // the first component that does not compile
  // Returns false and keeps the error in refused, so that the && chain below stops at the first
  // component that fails.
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
  // The order has to follow the Component values, because programs and values are paired by index.
  // A missing host, port, query or fragment is tested as empty text, so an absent query and an
  // empty one look alike.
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
