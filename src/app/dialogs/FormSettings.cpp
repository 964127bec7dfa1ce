/*
 * Builds the preferences window as a page list beside a stack of pages in the same order, fills
 * every control from the host's shared fields and sets all texts. Each page builder registers a
 * load/store binding and a text setter per control, so BuildPages must precede the loading loop
 * and ApplyTexts. Apply switches the language, stores the bindings into the fields and saves.
 * TSettingsDialog keeps at most one window, which deletes itself when finished.
 */
#include "app/dialogs/FormSettings.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/core/Languages.h"
#include "app/core/Settings.h"
#include "app/dialogs/LanguagePage.h"

namespace velmarond::app {
namespace {

// The list's text of each page, in page order.
constexpr int PageTexts[] = {1, 2, 3, 47, 52, 53, 71};

// Adds a trailing slash only when it is missing: "D:/wav" becomes "D:/wav/", and "D:/wav/" stays
// as it is.
QString WithSeparator(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

TFormSettings::TFormSettings(TSettingsHost host, TSettingsPage page, QWidget* parent)
    : QDialog(parent), Host(std::move(host)), StartPage(page) {
  setObjectName(QStringLiteral("FormSettings"));
  // Blocks input to the other windows while it is open, even though ShowSettings opens it with
  // show() and returns at once.
  setWindowModality(Qt::ApplicationModal);
  // Closing by any means (buttons, Escape, the title bar) ends the window.
  connect(this, &QDialog::finished, this, &QObject::deleteLater);

  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  ListPages = new QListWidget(this);
  ListPages->setObjectName(QStringLiteral("ListPages"));
  // One empty row per page, filled in by ApplyTexts; row r and stack index r must name the same
  // page.
  for (std::size_t page = 0; page < std::size(PageTexts); ++page) ListPages->addItem(QString());
  body->addWidget(ListPages);
  Pages = new QStackedWidget(this);
  body->addWidget(Pages, 1);
  layout->addLayout(body, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ButtonOk = new QPushButton(this);
  ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
  ButtonOk->setDefault(true);
  ButtonCancel = new QPushButton(this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  ButtonApply = new QPushButton(this);
  ButtonApply->setObjectName(QStringLiteral("ButtonApply"));
  for (QPushButton* button : {ButtonOk, ButtonCancel, ButtonApply}) buttons->addWidget(button);
  layout->addLayout(buttons);
  connect(ButtonOk, &QPushButton::clicked, this, &TFormSettings::Ok);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonApply, &QPushButton::clicked, this, &TFormSettings::Apply);

  // Must come first: it creates the pages and fills Bindings and TextSetters, which the next two
  // lines walk.
  BuildPages();
  for (const TBinding& binding : Bindings) binding.Load(Host.Fields);
  ApplyTexts();
  connect(ListPages, &QListWidget::currentRowChanged, this,
          [this](int row) { ShowPage(static_cast<TSettingsPage>(row + 1)); });
  resize(760, 500);
}

void TFormSettings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The start page is applied on the first show only. Resetting it to the value 0, which names no
  // page, lets later shows keep the page the user left.
  if (StartPage != TSettingsPage{}) {
    ShowPage(StartPage);
    StartPage = {};
  }
}

void TFormSettings::ShowPage(TSettingsPage page) {
  // Page 7 (Warnings) becomes row 6; the value 0, or anything past the last page, gives a row
  // outside the stack and is ignored.
  const int row = static_cast<int>(page) - 1;
  if (row < 0 || row >= Pages->count()) return;
  // Changing the row fires currentRowChanged, which re-enters ShowPage with the same page; there
  // setCurrentRow finds the row unchanged, so the call does not repeat.
  ListPages->setCurrentRow(row);
  Pages->setCurrentIndex(row);
  setWindowTitle(Text(0) + QStringLiteral(" - ") + ListPages->item(row)->text());
}

TSettingsPage TFormSettings::CurrentPage() const { return static_cast<TSettingsPage>(Pages->currentIndex() + 1); }

void TFormSettings::ApplyTexts() {
  for (int row = 0; row < ListPages->count(); ++row) ListPages->item(row)->setText(Text(PageTexts[row]));
  ListPages->setFixedWidth(ListPages->sizeHintForColumn(0) + 2 * ListPages->frameWidth() + 12);
  ButtonOk->setText(Text(61));
  ButtonCancel->setText(Text(62));
  ButtonApply->setText(Text(63));
  for (const auto& apply : TextSetters) apply();
  setWindowTitle(Text(0) + QStringLiteral(" - ") + ListPages->item(Pages->currentIndex())->text());
}

void TFormSettings::Ok() {
  Apply();
  accept();
}

void TFormSettings::Apply() {
  // The language is switched first; saving comes last so it writes the new language name together
  // with the stored controls.
  SwitchLanguage();
  CommitControls();
  Host.SaveSettings();
}

void TFormSettings::SwitchLanguage() {
  QString name = PageLanguage->SelectedLanguage();
  if (name.isEmpty()) name = PageLanguage->FirstLanguage();
  if (name.isEmpty()) return;
  Host.Fields.LanguageName = name.toUpper();
  Host.LoadLanguage(Host.Fields.LanguageName);
  ApplyTexts();
}

void TFormSettings::CommitControls() {
  for (const TBinding& binding : Bindings) binding.Store(Host.Fields);
  // A folder that is missing and cannot be made keeps the one in use.
  const QString folder = EditWavFolder->text().trimmed();
  // mkpath also succeeds for a folder that already exists; an empty box keeps the folder in use.
  if (!folder.isEmpty() && QDir().mkpath(folder)) Host.Fields.WavFolder = WithSeparator(folder);
}

void TFormSettings::SelectWavFolder() {
  QFileDialog chooser(this, Text(99), Host.Fields.WavFolder);
  chooser.setObjectName(QStringLiteral("SelectWavFolder"));
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly);
  chooser.setLabelText(QFileDialog::Accept, Host.Languages.GetLanguageText(24, 1));
  chooser.setLabelText(QFileDialog::Reject, Host.Languages.GetLanguageText(24, 2));
  // Cancelling or choosing nothing leaves the box unchanged. A chosen folder only goes into the
  // box; the field changes on Apply.
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
  const QString folder = chooser.selectedFiles().first();
  if (!folder.isEmpty() && QDir(folder).exists()) EditWavFolder->setText(WithSeparator(folder));
}

// Open becomes null once the window has deleted itself, so this frees only a window that is still
// open.
TSettingsDialog::~TSettingsDialog() { delete Open.data(); }

void TSettingsDialog::ShowSettings(TSettingsPage page) {
  if (Open) {
    Open->show();
    Open->raise();
    Open->activateWindow();
    return;
  }
  Open = new TFormSettings(Host, page, Parent);
  const QScreen* screen = Parent ? Parent->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect();
  // Centred horizontally at the top of the screen: on a 1920-pixel-wide screen at left 0, a
  // 760-pixel window goes to x = 580.
  Open->move(area.left() + (area.width() - Open->width()) / 2, area.top());
  Open->show();
  Open->raise();
  Open->activateWindow();
}

void TSettingsDialog::ApplyLanguageTexts() {
  if (Open) Open->ApplyTexts();
}

}  // namespace velmarond::app
