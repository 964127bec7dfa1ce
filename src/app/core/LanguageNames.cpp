/*
 * Gives each language list entry its upper-cased name followed by the name the language uses for
 * itself. A fixed table of built-in translation names maps each to that own name; names not in the
 * table are shown upper-cased alone.
 */
#include "app/core/LanguageNames.h"

#include <array>
#include <utility>

namespace velmarond::app {
namespace {

// Keyed by the upper-cased base names of the built-in translation files.
constexpr std::array<std::pair<const char*, const char*>, 35> OwnNames = {{
    {"ARABIC", "العربية"},
    {"BULGARIAN", "Български"},
    {"CATALAN", "Català"},
    {"CHINESESIMPLIFIED", "简体中文"},
    {"CHINESETRADITIONAL", "繁體中文"},
    {"CROATIAN", "Hrvatski"},
    {"CZECH", "Čeština"},
    {"DANISH", "Dansk"},
    {"DUTCH", "Nederlands"},
    {"ESTONIAN", "Eesti"},
    {"FINNISH", "Suomi"},
    {"FRENCH", "Français"},
    {"GERMAN", "Deutsch"},
    {"GREEK", "Ελληνικά"},
    {"HEBREW", "עברית"},
    {"HUNGARIAN", "Magyar"},
    {"INDONESIAN", "Bahasa Indonesia"},
    {"ITALIAN", "Italiano"},
    {"JAPANESE", "日本語"},
    {"KOREAN", "한국어"},
    {"LATVIAN", "Latviešu"},
    {"LITHUANIAN", "Lietuvių"},
    {"NORWEGIAN", "Norsk bokmål"},
    {"PERSIAN", "فارسی"},
    {"POLISH", "Polski"},
    {"PORTUGUESEBRAZIL", "Português (Brasil)"},
    {"PORTUGUESEPORTUGAL", "Português (Portugal)"},
    {"ROMANIAN", "Română"},
    {"RUSSIAN", "Русский"},
    {"SLOVAK", "Slovenčina"},
    {"SLOVENIAN", "Slovenščina"},
    {"SPANISH", "Español"},
    {"SWEDISH", "Svenska"},
    {"TURKISH", "Türkçe"},
    {"UKRAINIAN", "Українська"},
}};

}  // namespace

// Trims and upper-cases before comparing, so " german" gives "GERMAN (Deutsch)"; a name not in the
// table returns upper-cased alone, e.g. "MYLANG".
QString LanguageDisplayName(const QString& languageName) {
  const QString upper = languageName.trimmed().toUpper();
  for (const auto& [name, own] : OwnNames)
    if (upper == QLatin1String(name)) return upper + QStringLiteral(" (") + QString::fromUtf8(own) + QLatin1Char(')');
  return upper;
}

}  // namespace velmarond::app
