/*
 * Checks which spelling dictionaries are chosen from the locale variables. Each case pairs the
 * variables with a set of installed dictionaries, handed to spell_languages as a lookup function,
 * so the result does not depend on the machine running the test.
 */
#include "window/spelling.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tevani::window {
namespace {

// The locale values stand in the order language list, LC_ALL, LC_MESSAGES, LANG. The name also
// becomes the test's name, so it must be unique and free of spaces and punctuation.
struct Case {
  const char* name;
  LocaleVariables locale;
  std::set<std::string> installed;
  std::vector<std::string> expected;
};

// GoogleTest finds this by overload and prints the name instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SpellLanguagesTest : public ::testing::TestWithParam<Case> {};

TEST_P(SpellLanguagesTest, ChoosesInstalledDictionariesOfTheLocale) {
  const auto& c = GetParam();
  auto installed = [&](const std::string& tag) { return c.installed.contains(tag); };
  EXPECT_EQ(spell_languages(c.locale, installed), c.expected);
}

const std::set<std::string> debian_defaults{"en_US", "de_DE", "fr", "pt_BR"};

// For "pt_BR:fr:xx" with LANG de_DE, xx has no dictionary and is dropped, and the locale's de_DE
// follows the list. English is the fallback only if some English dictionary is installed;
// otherwise the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Locales, SpellLanguagesTest,
    ::testing::Values(
        Case{"LangWithCodeset", {"", "", "", "de_DE.UTF-8"}, debian_defaults, {"de_DE"}},
        Case{"ModifierIsDropped", {"", "", "", "de_DE.UTF-8@euro"}, debian_defaults, {"de_DE"}},
        Case{"CountryFallsBackToLanguage", {"", "", "", "fr_CA.UTF-8"}, debian_defaults, {"fr"}},
        Case{"LanguageListInOrderThenTheLocale",
             {"pt_BR:fr:xx", "", "", "de_DE.UTF-8"},
             debian_defaults,
             {"pt_BR", "fr", "de_DE"}},
        Case{"LcAllWinsOverMessagesAndLang",
             {"", "fr_FR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8"},
             debian_defaults,
             {"fr"}},
        Case{"MessagesWinOverLang",
             {"", "", "de_DE.UTF-8", "en_US.UTF-8"},
             debian_defaults,
             {"de_DE"}},
        Case{"DuplicatesOnce", {"de_DE:de_AT", "", "", "de_DE.UTF-8"}, debian_defaults, {"de_DE"}},
        Case{"LanguageListIgnoredInTheCLocale",
             {"de_DE", "", "", "C.UTF-8"},
             debian_defaults,
             {"en_US"}},
        Case{"NothingInstalledForTheLocaleGivesEnglish",
             {"", "", "", "ja_JP.UTF-8"},
             debian_defaults,
             {"en_US"}},
        Case{"UnsetLocaleGivesEnglish", {"", "", "", ""}, {"en_GB"}, {"en_GB"}},
        Case{"NoDictionaryAtAll", {"", "", "", "de_DE.UTF-8"}, {}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::window
