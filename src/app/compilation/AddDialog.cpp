#include "app/compilation/AddDialog.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "app/core/Languages.h"
#include "app/core/Settings.h"

namespace velmarond::app {
namespace {

// A file dialog whose accept takes every selected row of its list, folders included.
class TAddFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  QStringList Chosen;

  void accept() override {
    Chosen.clear();
    const auto* model = findChild<QFileSystemModel*>();
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
      if (view->model() != model || !view->isVisible() || view->selectionModel() == nullptr) continue;
      for (const QModelIndex& index : view->selectionModel()->selectedRows())
        if (const QString path = model->filePath(index); !Chosen.contains(path)) Chosen.append(path);
    }
    // A name typed into the path box counts too.
    if (Chosen.isEmpty())
      for (const QString& file : selectedFiles())
        if (QFileInfo::exists(file)) Chosen.append(file);
    if (Chosen.isEmpty()) return;
    QDialog::accept();
  }
};

}  // namespace

QStringList RunAddDialog(const TLanguages& texts, TSettingsFields& fields, QWidget* parent) {
  TAddFileDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("FormSelectFilesDirectories"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  dialog.setWindowTitle(texts.GetLanguageText(9, 0));
  dialog.setLabelText(QFileDialog::Accept, texts.GetLanguageText(9, 9));
  dialog.setLabelText(QFileDialog::Reject, texts.GetLanguageText(9, 13));
  dialog.setToolTip(texts.GetLanguageText(9, 11));
  dialog.setMinimumSize(400, 300);
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
  if (!fields.AddDialogFolder.isEmpty() && QFileInfo(fields.AddDialogFolder).isDir())
    dialog.setDirectory(fields.AddDialogFolder);
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
  const int width = fields.AddDialogWidth > 0 ? fields.AddDialogWidth : 760;
  const int height = fields.AddDialogHeight > 0 ? fields.AddDialogHeight : 480;
  dialog.resize(width, height);
  dialog.move(fields.AddDialogLeft > 0 ? fields.AddDialogLeft : (screen.width() - width) / 2,
              fields.AddDialogTop > 0 ? fields.AddDialogTop : (screen.height() - height) / 2);
  const bool chosen = dialog.exec() == QDialog::Accepted;
  fields.AddDialogFolder = dialog.directory().absolutePath();
  fields.AddDialogTop = dialog.y();
  fields.AddDialogLeft = dialog.x();
  fields.AddDialogHeight = dialog.height();
  fields.AddDialogWidth = dialog.width();
  return chosen ? dialog.Chosen : QStringList();
}

}  // namespace velmarond::app
