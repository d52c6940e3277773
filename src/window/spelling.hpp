// Which dictionaries the windows check spelling against: the languages of the
// user's locale that have a dictionary installed, English when none has.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tevani::window {

// The locale variables that name the user's languages, as the environment has them.
struct LocaleVariables {
  std::string language;  // LANGUAGE: a colon-separated list, in order of preference
  std::string lc_all;
  std::string lc_messages;
  std::string lang;

  static LocaleVariables from_environment();
};

// Dictionary tags ("de_DE", "pt") in order of preference, each answered by
// `installed`; never empty unless no English dictionary is installed either.
std::vector<std::string> spell_languages(const LocaleVariables& locale,
                                         const std::function<bool(const std::string&)>& installed);

}  // namespace tevani::window
