/*
 * Shows the languages found in the languages folder and runs the translators' tools on the
 * selected one, each asking through AskYesNo with the current language's button texts. New creates
 * a file from English, lists and loads it, then opens it in the modal editor. Modify saves the
 * edited text only after a Yes. A double click only emits LanguageActivated for the owner to
 * handle.
 */
#include "app/dialogs/LanguagePage.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/LanguageFile.h"
#include "app/core/LanguageFolder.h"
#include "app/core/LanguageTools.h"
#include "app/core/Languages.h"
#include "app/dialogs/LanguageList.h"

namespace velmarond::app {

// Any outcome other than clicking the Yes button, including closing the box, counts as No.
bool AskYesNo(const TLanguages& languages, QWidget* parent, const QString& caption, const QString& message) {
  QMessageBox box(QMessageBox::Question, caption, message, QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(languages.GetLanguageText(17, 0), QMessageBox::YesRole);
  box.addButton(languages.GetLanguageText(17, 1), QMessageBox::NoRole);
  box.exec();
  return box.clickedButton() == yes;
}

TFormEditLanguage::TFormEditLanguage(const TLanguages& languages, const QString& name, const QString& text, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FormEditLanguage"));
  setWindowTitle(languages.GetLanguageText(3, 13) + name.toUpper());
  resize(700, 500);
  auto* layout = new QVBoxLayout(this);
  Editor = new QPlainTextEdit(this);
  Editor->setObjectName(QStringLiteral("EditorLanguage"));
  Editor->setPlainText(text);
  layout->addWidget(Editor);
  auto* buttons = new QDialogButtonBox(this);
  // The single button accepts; the caller reads Text() after exec, however the window was closed.
  QPushButton* close = buttons->addButton(languages.GetLanguageText(24, 1), QDialogButtonBox::AcceptRole);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(buttons);
}

QString TFormEditLanguage::Text() const { return Editor->toPlainText(); }

TLanguagePage::TLanguagePage(const TLanguages& languages, std::function<void(const QString&)> loadLanguage, QWidget* parent)
    : QWidget(parent), Languages(languages), LoadLanguage(std::move(loadLanguage)) {
  setObjectName(QStringLiteral("PageLanguage"));
  auto* layout = new QHBoxLayout(this);
  ListLanguages = new QListWidget(this);
  ListLanguages->setObjectName(QStringLiteral("ListLanguages"));
  connect(ListLanguages, &QListWidget::itemDoubleClicked, this, &TLanguagePage::LanguageActivated);
  layout->addWidget(ListLanguages, 1);
  auto* buttons = new QVBoxLayout;
  // Caption 5 sets text 5 of section [3] and tooltip 6; the number also names the button, e.g.
  // ButtonLanguage5.
  const auto addButton = [&](int caption, void (TLanguagePage::*handler)()) {
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("ButtonLanguage%1").arg(caption));
    connect(button, &QPushButton::clicked, this, handler);
    buttons->addWidget(button);
    Buttons.append({caption, button});
  };
  addButton(5, &TLanguagePage::NewLanguage);
  addButton(7, &TLanguagePage::DeleteLanguage);
  addButton(9, &TLanguagePage::ModifyLanguage);
  addButton(102, &TLanguagePage::CheckDifferences);
  buttons->addStretch();
  layout->addLayout(buttons);
  ApplyTexts();
  RefreshList(Languages.LanguageName());
}

void TLanguagePage::ApplyTexts() {
  ListLanguages->setToolTip(Languages.GetLanguageText(3, 4));
  for (const auto& [caption, button] : Buttons) {
    button->setText(Languages.GetLanguageText(3, caption));
    button->setToolTip(Languages.GetLanguageText(3, caption + 1));
  }
}

void TLanguagePage::RefreshList(const QString& select) {
  // Qualified because the member ListLanguages hides the free function of the same name.
  FillLanguageList(ListLanguages, velmarond::app::ListLanguages(Languages.LanguagesFolder()));
  SelectLanguageRow(ListLanguages, select);
}

QString TLanguagePage::SelectedLanguage() const { return CurrentLanguageName(ListLanguages); }

QString TLanguagePage::FirstLanguage() const {
  return ListLanguages->count() > 0 ? ListLanguages->item(0)->data(Qt::UserRole).toString() : QString();
}

void TLanguagePage::NewLanguage() {
  const QString answer = QInputDialog::getText(this, Languages.GetLanguageText(3, 16), Languages.GetLanguageText(3, 17));
  // Names are stored upper-case: an answer of " french " becomes "FRENCH".
  const QString name = answer.trimmed().toUpper();
  const TNewLanguageCheck check = CheckNewLanguageName(Languages.LanguagesFolder(), name);
  // An empty name or English is refused without a message.
  if (check == TNewLanguageCheck::EmptyName || check == TNewLanguageCheck::EnglishRefused) return;
  if (check == TNewLanguageCheck::AlreadyExists &&
      !AskYesNo(Languages, this, Languages.GetLanguageText(3, 16), Languages.GetLanguageText(3, 18) + name))
    return;
  if (!CreateLanguageFromEnglish(Languages.LanguagesFolder(), name)) return;
  // Selecting the new row first matters: ModifyLanguage edits whatever SelectedLanguage returns.
  RefreshList(name);
  LoadLanguage(name);
  ModifyLanguage();
}

void TLanguagePage::DeleteLanguage() {
  const QString name = SelectedLanguage();
  // CanDeleteLanguage decides which names may go before anyone is asked.
  if (!CanDeleteLanguage(name)) return;
  if (!AskYesNo(Languages, this, Languages.GetLanguageText(3, 7), Languages.GetLanguageText(3, 15) + name)) return;
  DeleteLanguageFile(Languages.LanguagesFolder(), name);
  // The deleted row is gone, so the current language's row is selected again.
  RefreshList(Languages.LanguageName());
}

void TLanguagePage::ModifyLanguage() {
  const QString name = SelectedLanguage();
  const QString path = FindLanguageFile(Languages.LanguagesFolder(), name);
  QFile file(path);
  // Nothing happens when no row is selected or the file cannot be read.
  if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) return;
  TFormEditLanguage editor(Languages, name, DecodeLanguageBytes(file.readAll()), this);
  file.close();
  editor.exec();
  // The save question comes however the editor was closed; No discards the edits.
  if (!AskYesNo(Languages, this, Languages.GetLanguageText(3, 9), Languages.GetLanguageText(3, 14) + name)) return;
  // The text is written as UTF-8 and loaded only when the write succeeds.
  if (WriteLanguageFile(Languages.LanguagesFolder(), name, editor.Text().toUtf8())) LoadLanguage(name);
}

void TLanguagePage::CheckDifferences() {
  // An empty result shows nothing; otherwise the box shows a heading, two carriage returns and the
  // report.
  const auto report = WriteDifferencesReport(Languages, SelectedLanguage());
  if (!report) return;
  QMessageBox::information(this, Languages.GetLanguageText(3, 102),
                           Languages.GetLanguageText(3, 104) + QStringLiteral("\r\r") + *report);
}

}  // namespace velmarond::app
