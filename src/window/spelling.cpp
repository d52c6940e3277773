#include "window/spelling.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace tevani::window {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// "de_DE.UTF-8@euro" -> "de_DE"; the C locale names no language.
std::string tag_of(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "";
  return std::string(locale);
}

std::vector<std::string> split(std::string_view list) {
  std::vector<std::string> parts;
  while (!list.empty()) {
    const auto end = list.find(':');
    parts.emplace_back(list.substr(0, end));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return parts;
}

}  // namespace

LocaleVariables LocaleVariables::from_environment() {
  return {variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG")};
}

std::vector<std::string> spell_languages(const LocaleVariables& locale,
                                         const std::function<bool(const std::string&)>& installed) {
  // The locale's messages category, as the C library settles it.
  const std::string& messages = !locale.lc_all.empty()        ? locale.lc_all
                                : !locale.lc_messages.empty() ? locale.lc_messages
                                                              : locale.lang;
  std::vector<std::string> wanted;
  // As with translations, the list of languages counts only outside the C locale.
  if (!tag_of(messages).empty())
    for (const auto& entry : split(locale.language)) wanted.push_back(tag_of(entry));
  wanted.push_back(tag_of(messages));

  std::vector<std::string> chosen;
  auto choose = [&](const std::string& tag) {
    if (tag.empty() || std::ranges::find(chosen, tag) != chosen.end() || !installed(tag))
      return false;
    chosen.push_back(tag);
    return true;
  };
  for (const auto& tag : wanted) {
    // A country's dictionary when there is one, else the language's own.
    if (!choose(tag)) choose(tag.substr(0, tag.find('_')));
  }
  if (chosen.empty())
    for (const char* english : {"en_US", "en_GB", "en"})
      if (choose(english)) break;
  return chosen;
}

}  // namespace tevani::window
