/*
 * Builds a Qt file chooser that reports what was picked through a callback instead of closing at
 * the first pick. The constructor adjusts the stock QFileDialog, adds three action buttons to its
 * internal button box and restores the folder, size and position kept in the settings fields.
 * Selections are read from whichever of the dialog's two internal views is showing. Add and the
 * overridden accept both go through AddSelected, so the callback gets the same path list either
 * way. done writes folder and geometry back on every close, accepted or not.
 */
#include "app/compilation/AddDialog.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/core/Languages.h"
#include "app/core/Settings.h"

namespace velmarond::app {

TAddDialog::TAddDialog(const TLanguages& texts, TSettingsFields& fields, TAddPaths add, QWidget* parent)
    : QFileDialog(parent), Fields(fields), AddPaths(std::move(add)) {
  setObjectName(QStringLiteral("FormSelectFilesDirectories"));
  // Qt's own dialog: the desktop's chooser cannot take files and folders in one selection.
  setOption(QFileDialog::DontUseNativeDialog);
  // No renaming, deleting or new folders from inside a chooser.
  setOption(QFileDialog::ReadOnly);
  // Several entries can be picked at once; SelectedPaths reads the view's selected rows directly,
  // which is how folders reach the callback alongside files.
  setFileMode(QFileDialog::ExistingFiles);
  // NoDotAndDotDot keeps "." and ".." out of the list, so they can never be selected and added as
  // sources.
  setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  setWindowTitle(texts.GetLanguageText(9, 0));
  setLabelText(QFileDialog::Accept, texts.GetLanguageText(9, 9));
  setLabelText(QFileDialog::Reject, texts.GetLanguageText(9, 13));
  setMinimumSize(400, 300);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // The button box is Qt's own widget, present only because the native dialog was turned off
  // above; without it the three extra buttons stay null and their getters return null.
  if (auto* buttons = findChild<QDialogButtonBox*>()) {
    if (QPushButton* addAndClose = buttons->button(QDialogButtonBox::Open)) addAndClose->setToolTip(texts.GetLanguageText(9, 10));
    if (QPushButton* close = buttons->button(QDialogButtonBox::Cancel)) close->setToolTip(texts.GetLanguageText(9, 14));
    // Each extra button takes its caption at the given index and its tooltip at the next one, e.g.
    // 3 and 4 for Add; autoDefault is off so Enter still goes to Add and Close.
    const auto button = [&](int caption, auto slot) {
      QPushButton* made = buttons->addButton(texts.GetLanguageText(9, caption), QDialogButtonBox::ActionRole);
      made->setToolTip(texts.GetLanguageText(9, caption + 1));
      made->setAutoDefault(false);
      connect(made, &QPushButton::clicked, this, slot);
      return made;
    };
    Add = button(3, [this] { AddSelected(); });
    SelectEverything = button(5, &TAddDialog::SelectAll);
    SelectNothing = button(7, &TAddDialog::DeselectAll);
  }
  // Qt's dialog calls its accept button "Open" while a folder is selected, meaning "go into it"; here
  // the button adds the folder, so it keeps its caption.
  const auto keepCaption = [this, caption = texts.GetLanguageText(9, 9)] {
    if (auto* buttons = findChild<QDialogButtonBox*>())
      if (QPushButton* addAndClose = buttons->button(QDialogButtonBox::Open); addAndClose && addAndClose->text() != caption)
        addAndClose->setText(caption);
  };
  for (const char* name : {"listView", "treeView"})
    if (auto* view = findChild<QAbstractItemView*>(QLatin1String(name))) {
      view->setToolTip(texts.GetLanguageText(9, 11));
      view->setEditTriggers(QAbstractItemView::NoEditTriggers);
      if (view->selectionModel() != nullptr)
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, keepCaption, Qt::QueuedConnection);
    }
  if (auto* pathBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    connect(pathBox, &QLineEdit::textChanged, this, keepCaption, Qt::QueuedConnection);

  // A remembered folder that no longer exists is ignored and the dialog opens where Qt puts it.
  if (!Fields.AddDialogFolder.isEmpty() && QFileInfo(Fields.AddDialogFolder).isDir()) setDirectory(Fields.AddDialogFolder);
  // The fallback covers runs without a screen. Example: width 760 on a 1024-wide screen gives a
  // left edge of (1024 - 760) / 2 = 132.
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
  const int width = Fields.AddDialogWidth > 0 ? Fields.AddDialogWidth : 760;
  const int height = Fields.AddDialogHeight > 0 ? Fields.AddDialogHeight : 480;
  resize(width, height);
  // A stored value of 0 or less counts as unset, so a window kept exactly at the left or top edge
  // is centred on that axis.
  move(Fields.AddDialogLeft > 0 ? Fields.AddDialogLeft : (screen.width() - width) / 2,
       Fields.AddDialogTop > 0 ? Fields.AddDialogTop : (screen.height() - height) / 2);
}

// Returns the view that shows, list or details; before the dialog is shown neither is visible and
// the view mode decides. May be null.
QAbstractItemView* TAddDialog::FileList() const {
  auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
  auto* details = findChild<QAbstractItemView*>(QStringLiteral("treeView"));
  if (list != nullptr && list->isVisible()) return list;
  if (details != nullptr && details->isVisible()) return details;
  return viewMode() == QFileDialog::List ? list : details;
}

QStringList TAddDialog::SelectedPaths() const {
  QStringList chosen;
  const auto* model = findChild<QFileSystemModel*>();
  QAbstractItemView* view = FileList();
  // selectedRows gives one index per row, so the detail view's several columns do not repeat a
  // path.
  if (model != nullptr && view != nullptr && view->selectionModel() != nullptr)
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
      if (const QString path = model->filePath(index); !chosen.contains(path)) chosen.append(path);
  // A name typed into the path box counts too.
  if (chosen.isEmpty())
    for (const QString& file : selectedFiles())
      if (QFileInfo::exists(file)) chosen.append(file);
  return chosen;
}

bool TAddDialog::AddSelected() {
  const QStringList chosen = SelectedPaths();
  if (chosen.isEmpty()) return false;
  if (AddPaths) AddPaths(chosen);
  return true;
}

void TAddDialog::SelectAll() {
  if (QAbstractItemView* view = FileList()) {
    view->setFocus();
    view->selectAll();
  }
}

void TAddDialog::DeselectAll() {
  if (QAbstractItemView* view = FileList(); view != nullptr && view->selectionModel() != nullptr)
    view->selectionModel()->clearSelection();
}

// Nothing selected keeps the dialog open; QDialog's accept is called directly so that a selected
// folder closes the dialog after being added instead of being entered.
void TAddDialog::accept() {
  if (AddSelected()) QDialog::accept();
}

void TAddDialog::done(int result) {
  // Stored before the base class closes the dialog, so RunAddDialog's caller sees the new values
  // as soon as exec returns.
  Fields.AddDialogFolder = directory().absolutePath();
  Fields.AddDialogTop = y();
  Fields.AddDialogLeft = x();
  Fields.AddDialogHeight = height();
  Fields.AddDialogWidth = width();
  QFileDialog::done(result);
}

void RunAddDialog(const TLanguages& texts, TSettingsFields& fields, QWidget* parent, const TAddDialog::TAddPaths& add) {
  TAddDialog dialog(texts, fields, add, parent);
  dialog.exec();
}

}  // namespace velmarond::app
