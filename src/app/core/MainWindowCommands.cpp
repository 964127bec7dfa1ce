// The main window's side of commands: the adding bracket, the wait cursor, and the forwarding of
// actions to the dispatcher.

#include <QAction>
#include <QApplication>
#include <QTextBrowser>

#include "app/compilation/CompilationController.h"
#include "app/core/FormMasterKVZ.h"

namespace velmarond::app {

// Requires Dispatcher to be set; nothing here tests it.
bool TFormMasterKVZ::Dispatch(TAction action, const QString& argument) { return Dispatcher->Dispatch(action, argument); }

bool TFormMasterKVZ::BurnProgressWindowExists() const { return Dispatcher->BurnProgressWindowExists(); }
bool TFormMasterKVZ::HasAudioFiles() const { return Dispatcher->CompilationHasAudioFiles(); }

// showNormal is called only when the window is minimized, so a maximized window stays maximized.
void TFormMasterKVZ::RestoreAndRaise() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TFormMasterKVZ::ShowMainWindow() {
  show();
  raise();
}

// Clears the counters for a new bracket. While the timer runs, each tick writes the counts into
// the caption, and EndAdding closes the bracket.
void TFormMasterKVZ::BeginAdding(bool /*intoProgressWindow: the progress window is not part of this build*/) {
  FilesAddedCount = FoldersAddedCount = 0;
  AddingTimer.start();
}

// Text 12/11 with the counts inserted; for example, 3 files and 1 folder fill <#files> with 3 and
// <#directories> with 1.
void TFormMasterKVZ::AddingTimerTick() {
  const QString text = LanguageTexts.GetLanguageTextWith(
      12, 11, {QStringLiteral("<#files>=%1").arg(FilesAddedCount), QStringLiteral("<#directories>=%1").arg(FoldersAddedCount)});
  ResetCaption(text);
}

void TFormMasterKVZ::EndAdding() {
  // Folders are still being listed: the compilation ends the bracket when its adds are done.
  if (CompilationPiece->Adding()) return;
  // A last tick, then the caption, cursor and command states go back to normal.
  AddingTimerTick();
  AddingTimer.stop();
  RestoreCursor();
  ResetCaption();
  RefreshCompilationState(TRefresh::Quiet);
}

// Counts nested calls, and only the first one sets the override cursor.
void TFormMasterKVZ::ShowWaitCursor() {
  if (WaitCursorDepth++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

// Undoes every nested ShowWaitCursor at once. After three calls, one RestoreCursor resets the
// depth to 0 and removes the single override that was set.
void TFormMasterKVZ::RestoreCursor() {
  if (WaitCursorDepth == 0) return;
  WaitCursorDepth = 0;
  QApplication::restoreOverrideCursor();
}

void TFormMasterKVZ::RefreshCompilationState(TRefresh refresh) {
  CompilationPiece->RefreshCompilationState(refresh);
  RefreshRoutedCommands();
  ApplyMnemonics();
  LogView->setVisible(Fields.LogVisible);
  // 50 and 52 are ShowLog and HideLog: only the one that would change the log's state stays
  // visible.
  ActionsByTextIndex.value(50)->setVisible(!Fields.LogVisible);
  ActionsByTextIndex.value(52)->setVisible(Fields.LogVisible);
}

void TFormMasterKVZ::AddToCompilationRoot(const QString& path) { Dispatch(TAction::AddToCompilation, path); }
bool TFormMasterKVZ::RemovePathFromCompilation(const QString& text) { return Dispatch(TAction::RemoveFromCompilation, text); }
void TFormMasterKVZ::ImportPlaylist(const QString& path) { Dispatch(TAction::ImportPlaylist, path); }
void TFormMasterKVZ::LoadProject(const QString& path) { Dispatch(TAction::LoadProject, path); }
void TFormMasterKVZ::StartBurnImage(const QString& path) { Dispatch(TAction::BurnImage, path); }
void TFormMasterKVZ::StartErase() { Dispatch(TAction::Erase); }
void TFormMasterKVZ::ShowDiscInformation() { Dispatch(TAction::DiscInformation); }
void TFormMasterKVZ::DeleteAll() { Dispatch(TAction::DeleteAll); }
void TFormMasterKVZ::StartDataBurn() { Dispatch(TAction::DataBurn); }
void TFormMasterKVZ::ChooseBurnMode() { Dispatch(TAction::ChooseBurnMode); }
void TFormMasterKVZ::ShowDropWindow() { Dispatch(TAction::DropWindow); }

}  // namespace velmarond::app
