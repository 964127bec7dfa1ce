#pragma once
// How a language is shown in the language lists: its file's upper-cased name, followed by the name
// the language gives itself, so that a user who reads no English still finds it.

#include <QString>

namespace velmarond::app {

// "GERMAN (Deutsch)"; the bare name for languages without a known own name (ENGLISH, user-made ones).
QString LanguageDisplayName(const QString& languageName);

}  // namespace velmarond::app
