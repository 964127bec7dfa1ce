/*
 * The first-run language chooser: a list of the embedded languages with English preselected,
 * closed by OK or a double-click. After the dialog closes, RunFirstRunLanguageChooser writes every
 * embedded language into the languages folder and returns the name to use.
 */
#include "app/dialogs/FormSelectLanguage.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/core/LanguageFolder.h"
#include "app/core/Languages.h"
#include "app/dialogs/LanguageList.h"

namespace velmarond::app {

TFormSelectLanguage::TFormSelectLanguage(const QString& caption, const QStringList& languages, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FormSelectLanguage"));
  setWindowTitle(caption);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  ListLanguages = new QListWidget(this);
  ListLanguages->setObjectName(QStringLiteral("ListLanguages"));
  FillLanguageList(ListLanguages, languages);
  SelectLanguageRow(ListLanguages, QString::fromLatin1(EnglishLanguageName));
  // Wide enough for the longest name with its own spelling, and a good part of the list at a glance:
  // a first start should not greet the user with a horizontal scroll bar.
  ListLanguages->setMinimumWidth(ListLanguages->sizeHintForColumn(0) + 2 * ListLanguages->frameWidth() +
                                 ListLanguages->verticalScrollBar()->sizeHint().width() + 8);
  // Sixteen rows tall, plus the frame on both sides.
  ListLanguages->setMinimumHeight(16 * ListLanguages->sizeHintForRow(0) + 2 * ListLanguages->frameWidth());
  layout->addWidget(ListLanguages);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ListLanguages, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  layout->addWidget(buttons);
}

QString TFormSelectLanguage::ChosenLanguage() const {
  const QString chosen = CurrentLanguageName(ListLanguages);
  // With no current row, the name falls back to English.
  return chosen.isEmpty() ? QString::fromLatin1(EnglishLanguageName) : chosen;
}

QString RunFirstRunLanguageChooser(const QString& caption, const QString& languagesFolder, QWidget* parent) {
  const QStringList names = EmbeddedLanguageNames();
  TFormSelectLanguage dialog(caption, names, parent);
  // The dialog's result is not checked: closing it without OK still yields the current row, which
  // is English unless the user moved the selection.
  dialog.exec();
  bool lastWriteOk = false;
  for (const QString& name : names) {
    lastWriteOk = static_cast<bool>(WriteLanguageFile(languagesFolder, name, EmbeddedLanguage(name)));
  }
  return lastWriteOk ? dialog.ChosenLanguage() : QString::fromLatin1(EnglishLanguageName);
}

}  // namespace velmarond::app
