#pragma once
// The list widgets of the first-run chooser and the language page: each row shows a language's
// display name and carries the language's name, which is what callers select and get back.

#include <QStringList>

class QListWidget;

namespace velmarond::app {

void FillLanguageList(QListWidget* list, const QStringList& languageNames);
// Makes the row of `languageName` (any letter case) current; the first row when there is none.
void SelectLanguageRow(QListWidget* list, const QString& languageName);
// The current row's language name, empty when no row is current.
QString CurrentLanguageName(const QListWidget* list);

}  // namespace velmarond::app
