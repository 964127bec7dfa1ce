/*
 * Each row shows a language's display name and keeps the raw name in Qt::UserRole; selecting and
 * reading rows go through that role, so the shown name never needs to match.
 */
#include "app/dialogs/LanguageList.h"

#include <QListWidget>

#include "app/core/LanguageNames.h"

namespace velmarond::app {

void FillLanguageList(QListWidget* list, const QStringList& languageNames) {
  list->clear();
  for (const QString& name : languageNames) {
    auto* item = new QListWidgetItem(LanguageDisplayName(name), list);
    item->setData(Qt::UserRole, name);
  }
}

void SelectLanguageRow(QListWidget* list, const QString& languageName) {
  for (int row = 0; row < list->count(); ++row) {
    // Compared without regard to case: "german" finds "GERMAN". No match selects row 0; an empty
    // list selects none.
    if (list->item(row)->data(Qt::UserRole).toString().compare(languageName, Qt::CaseInsensitive) == 0) {
      list->setCurrentRow(row);
      return;
    }
  }
  if (list->count() > 0) list->setCurrentRow(0);
}

QString CurrentLanguageName(const QListWidget* list) {
  const QListWidgetItem* item = list->currentItem();
  return item ? item->data(Qt::UserRole).toString() : QString();
}

}  // namespace velmarond::app
