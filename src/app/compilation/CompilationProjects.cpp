// The compilation's project commands: New, Open and Save, and loading a project named on the command
// line. A save that fails is told; a project that cannot be read changes nothing and is told.

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "app/compilation/CompilationController.h"
#include "app/compilation/LogTexts.h"
#include "app/compilation/ProjectFile.h"
#include "app/core/FormMasterKVZ.h"
#include "app/core/MessageLog.h"

namespace velmarond::app {
namespace {

// Builds one "key=value" placeholder entry for Log, with the value passed through LogValue.
QString Placeholder(const char* name, const QString& value) {
  return QLatin1String(name) + QLatin1Char('=') + LogValue(value);
}

}  // namespace

void TCompilationController::NewProject() {
  if (!Confirm(Window.Settings().ConfirmNewProject, 25, 26)) return;
  // An add in progress is stopped before the document is cleared.
  PathAdder->Abort();
  Window.VolumeNameBox()->clear();
  Document.Clear();
  RefreshCompilationState(TRefresh::Full);
}

void TCompilationController::OpenProject() {
  const TLanguages& texts = Window.Languages();
  const QString path = QFileDialog::getOpenFileName(&Window, texts.GetLanguageText(1, TextOpenProject), {},
                                                    texts.GetLanguageText(1, TextProjectFilter));
  if (!path.isEmpty()) LoadProject(path);
}

void TCompilationController::SaveProject() {
  const TLanguages& texts = Window.Languages();
  QFileDialog dialog(&Window, texts.GetLanguageText(1, TextSaveProject), {}, texts.GetLanguageText(1, TextProjectFilter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("kvz"));
  // An existing file is overwritten without the dialog asking first.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // A cancelled dialog, or one with no file chosen, returns without saving or telling anything.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveProjectTo(dialog.selectedFiles().first());
}

bool TCompilationController::SaveProjectTo(const QString& path) {
  Window.ShowWaitCursor();
  const Result<void> saved = velmarond::app::SaveProject(path, *Document.Root(), Window.VolumeNameBox()->text());
  // The cursor is restored before the warning box opens, on success and on failure alike.
  Window.RestoreCursor();
  if (saved) return true;
  // A save that failed is said, in the log and in a box: the user believes the work is kept.
  const QString reason = QString::fromStdString(saved.GetError().Text);
  Log(TextProjectNotSaved, {Placeholder("<#filename>", path), Placeholder("<#value>", reason)});
  QMessageBox::warning(&Window, Window.Languages().GetLanguageText(0, 0),
                       Window.Languages().GetLanguageTextWith(
                           1, TextProjectSaveFailed, {QStringLiteral("<#filename>=") + path, QStringLiteral("<#value>=") + reason}));
  return false;
}

bool TCompilationController::LoadProject(const QString& path) {
  Window.ShowWaitCursor();
  // ProjectLoading stays set for the whole load. No branch returns early, so it and the cursor are
  // reset on every path.
  ProjectLoading = true;
  auto loaded = LoadProjectFile(path);
  bool done = false;
  if (auto* error = std::get_if<TProjectError>(&loaded)) {
    // The error's kind picks between the damaged and unreadable texts. The document and volume
    // name stay as they were.
    Log(error->Kind == TProjectFailure::Damaged ? TextProjectDamaged : TextProjectUnreadable,
        {Placeholder("<#filename>", path), Placeholder("<#value>", error->Text)});
  } else {
    TLoadedProject& project = std::get<TLoadedProject>(loaded);
    // A project without a root leaves the tree untouched but can still set the volume name, and it
    // still counts as loaded.
    if (project.Root) {
      PathAdder->Abort();
      Document.Replace(std::move(project.Root));
      Window.ShowCompilationTree();
      RefreshCompilationState(TRefresh::Full);
    }
    if (project.VolumeName) Window.VolumeNameBox()->setText(*project.VolumeName);
    done = true;
  }
  Window.RestoreCursor();
  ProjectLoading = false;
  return done;
}

}  // namespace velmarond::app
