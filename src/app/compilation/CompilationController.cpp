/*
 * Ties the compilation tree document to its item model, tree view, path adder, disc-space gauge
 * and drop window inside the main window. Drops, paste, the add dialog, playlists and forwarded
 * actions all lead into AddPaths. AddPaths opens one "adding" bracket (wait cursor and
 * BeginAdding) and queues the paths on the adder; the adder's Finished signal closes the bracket
 * in AddingFinished. Edits are made on Document, which reports to the model as its observer, and
 * most commands end in RefreshCompilationState, which enables the shared actions and, for a full
 * refresh, writes the totals to the log, status panels, gauge and drop window. Actions that are
 * not the compilation's go on to Others.
 */
#include "app/compilation/CompilationController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QShortcut>

#include "app/compilation/AddDialog.h"
#include "app/compilation/ClipboardFiles.h"
#include "app/compilation/CompilationView.h"
#include "app/compilation/DiscSpaceGauge.h"
#include "app/compilation/FormDrop.h"
#include "app/compilation/FormProperties.h"
#include "app/compilation/LogTexts.h"
#include "app/compilation/Playlists.h"
#include "app/compilation/SizeTexts.h"
#include "app/compilation/VolumeName.h"
#include "app/core/FormMasterKVZ.h"
#include "app/dialogs/FormWarning.h"
#include "image/VOVIRavadeZer.h"

namespace velmarond::app {
namespace {

// Caption numbers in section [2] of the actions the compilation state switches.
enum ActionText {
  // Each value is the caption index that ActionByTextIndex looks up; the context menu's literal
  // list below uses the same numbers.
  Rename = 2, NewFolderText = 4, DeleteSelectedText = 6, DeleteAllText = 8, CollapseAllText = 10, PropertiesText = 12,
  Burn = 14, SelectAllText = 30, BurnAudio = 42, ExpandAllText = 56, SaveImage = 68, PasteText = 85,
  SaveProjectText = 91
};
// Caption used for the Burn action while the compilation holds audio; as for Burn, the tooltip is
// read from the following number.
constexpr int BurnAudioCaption = 78;

}  // namespace

// Document is declared before ItemModel and PathAdder, so it is already constructed when they are
// given a reference to it here.
TCompilationController::TCompilationController(TFormMasterKVZ& window)
    : Window(window),
      ItemModel(std::make_unique<TCompilationModel>(Document, window.Languages())),
      PathAdder(std::make_unique<TCompilationAdder>(Document)),
      Others(std::make_unique<TNoActions>()) {
  // One logging function serves both the tree and the adder, so all their messages are texts of
  // section 11 with placeholders filled in.
  const auto log = [this](int number, const QStringList& placeholders) { Log(number, placeholders); };
  Document.SetLog(log);
  PathAdder->SetLog(log);
  // Each entry the adder inserts bumps the window's file or folder counter; ExpandVolumeName reads
  // these counters, and HandOverToEngine overwrites them with the engine's counts.
  PathAdder->SetCounted([this](TEntryKind kind) { ++(kind == TEntryKind::File ? Window.FilesAdded() : Window.FoldersAdded()); });
  connect(PathAdder.get(), &TCompilationAdder::Finished, this, &TCompilationController::AddingFinished);
  // Editing a name through the view is refused while a project loads; RenameNode checks the same
  // flag again.
  ItemModel->SetRenameAllowed([this] { return !ProjectLoading; });
  connect(ItemModel.get(), &TCompilationModel::RenameRequested, this, &TCompilationController::RenameNode);
  connect(ItemModel.get(), &TCompilationModel::MoveRequested, this, &TCompilationController::MoveNodes);
  // Files dropped onto the tree use drop order, and a list made only of playlists is imported
  // instead of added.
  connect(ItemModel.get(), &TCompilationModel::FilesDropped, this,
          [this](const QStringList& paths) { AddPaths(paths, TOrder::Drop, TPlaylists::Import); });

  // The view, the gauge and the abort shortcut are parented to the main window, which owns them;
  // the controller keeps raw pointers.
  TreeView = new TCompilationView(&Window);
  TreeView->setModel(ItemModel.get());
  TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TreeView, &QWidget::customContextMenuRequested, this, &TCompilationController::ShowContextMenu);
  connect(TreeView, &TCompilationView::DeleteRequested, this, &TCompilationController::DeleteSelected);
  connect(TreeView, &TCompilationView::PropertiesRequested, this, &TCompilationController::ShowProperties);
  connect(TreeView, &TCompilationView::SortRequested, this, &TCompilationController::Sort);
  // A quiet click only re-enables actions for the new focus; nothing is logged.
  connect(TreeView, &TCompilationView::ClickedQuietly, this, [this] { RefreshCompilationState(TRefresh::Quiet); });
  connect(TreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { Window.SetStatusText(Window.Languages().GetLanguageText(10, 0)); });
  GaugeStrip = new TDiscSpaceGauge(&Window);
  // Drops onto the main window itself are handled in eventFilter.
  Window.setAcceptDrops(true);
  Window.installEventFilter(this);
  // Paste follows the clipboard: every change re-checks whether it holds a file list.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TCompilationController::RefreshPaste);
  // Escape stops a long add; what arrived so far stays.
  auto* abort = new QShortcut(QKeySequence(Qt::Key_Escape), &Window);
  connect(abort, &QShortcut::activated, this, [this] {
    if (PathAdder->Busy()) PathAdder->Abort();
  });
}

TCompilationController::~TCompilationController() {
  // Disconnecting before the reset keeps anything the adder emits while it is destroyed from
  // reaching AddingFinished in a controller that is being torn down.
  PathAdder->disconnect(this);
  PathAdder.reset();
  // The drop window is created without a parent, so it is deleted here; the QPointer is null if it
  // is already gone.
  if (Drop) delete Drop.data();
}

void TCompilationController::ApplySettings() {
  TreeView->RestoreHeaderState(Window.Settings().TreeHeaderState);
  ItemModel->SetShowFolderSize(Window.Settings().ShowFolderSize);
}

void TCompilationController::SaveViewState() { Window.Settings().TreeHeaderState = TreeView->SaveHeaderState(); }

void TCompilationController::RefreshPaste() {
  // Paste stays disabled when the clipboard holds no file list.
  if (QAction* paste = Window.ActionByTextIndex(PasteText)) paste->setEnabled(HoldsFileList(QApplication::clipboard()->mimeData()));
}

void TCompilationController::SetRecorderFacts(std::optional<TRecorderFacts> facts) {
  // The gauge is recomputed at once from the current totals with the new recorder, or none when
  // facts is empty.
  Recorder = std::move(facts);
  const TCompilationTotals totals = Document.Totals();
  GaugeStrip->Show(ComputeDiscSpace(Window.Languages(), totals.TotalDuration, totals.TotalSize, totals.FileCount,
                                    totals.FolderCount, Recorder));
}

void TCompilationController::ShowContextMenu(const QPoint& position) {
  // The menu reuses the window's actions, so their enabled state is refreshed first. In the list,
  // -1 marks a separator and numbers with no action are skipped.
  RefreshCompilationState(TRefresh::Quiet);
  RefreshPaste();
  QMenu menu(TreeView);
  // Burn, Burn audio, Erase, -, Paste, -, Add, Delete selected, Delete all, Rename, New folder, -, Select all, -,
  // Collapse all, Expand all, -, Properties
  for (int item : {14, 42, 36, -1, 85, -1, 34, 6, 8, 2, 4, -1, 30, -1, 10, 56, -1, 12}) {
    if (item < 0)
      menu.addSeparator();
    else if (QAction* action = Window.ActionByTextIndex(item))
      menu.addAction(action);
  }
  menu.exec(TreeView->viewport()->mapToGlobal(position));
}

void TCompilationController::Log(int number, const QStringList& placeholders) const {
  // Log messages from the tree and the adder are texts of section 11 with their placeholders
  // filled in.
  Window.AddLogMessage(Window.Languages().GetLanguageTextWith(11, number, placeholders));
}

// ---- adding -------------------------------------------------------------------------------------

void TCompilationController::AddPaths(const QStringList& paths, TOrder order, TPlaylists playlists) {
  // Nothing is added while a burn progress window exists.
  if (paths.isEmpty() || Window.BurnProgressWindowExists()) return;
  // A list made only of playlists is imported one playlist at a time. ImportPlaylist passes
  // AsFiles, so a playlist listed inside another is added as a file and not imported again.
  if (playlists == TPlaylists::Import && IsPlaylistList(paths)) {
    for (const QString& playlist : paths) ImportPlaylist(playlist);
    return;
  }
  Window.ShowCompilationTree();
  // The bracket is opened once per run of adds: calls made while the adder is still busy only
  // queue more paths, and AddingFinished closes it.
  if (!AddBracketOpen) {
    AddBracketOpen = true;
    Window.ShowWaitCursor();
    Window.BeginAdding(false);
  }
  // A drop list is reordered by DropOrder before queueing; other lists keep the given order.
  PathAdder->Add(order == TOrder::Drop ? DropOrder(paths) : paths);
}

void TCompilationController::ImportPlaylist(const QString& path) {
  // AsFiles stops a playlist named inside another playlist from being imported in turn.
  AddPaths(ReadPlaylist(path), TOrder::AsGiven, TPlaylists::AsFiles);
}

void TCompilationController::AddingFinished() {
  // Finished from the adder does nothing when no bracket is open.
  if (!AddBracketOpen) return;
  AddBracketOpen = false;
  Window.EndAdding();
  // After the bracket closes, the view scrolls to its last visible row and a full refresh logs the
  // new totals.
  TreeView->ScrollToLastVisible();
  RefreshCompilationState(TRefresh::Full);
}

void TCompilationController::Paste() {
  // Playlists on the clipboard are added as ordinary files, unlike dropped ones.
  AddPaths(LocalFilesOf(QApplication::clipboard()->mimeData()), TOrder::Drop, TPlaylists::AsFiles);
}

void TCompilationController::AddWithDialog() {
  RunAddDialog(Window.Languages(), Window.Settings(), &Window,
               [this](const QStringList& chosen) { AddPaths(chosen, TOrder::AsGiven, TPlaylists::Import); });
  TreeView->ScrollToLastVisible();
}

bool TCompilationController::eventFilter(QObject* watched, QEvent* event) {
  // Drag-enter events on the main window are always consumed, but only a file list is accepted.
  if (watched == &Window && event->type() == QEvent::DragEnter) {
    auto* drag = static_cast<QDragEnterEvent*>(event);
    if (HoldsFileList(drag->mimeData())) drag->acceptProposedAction();
    return true;
  }
  if (watched == &Window && event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList paths = LocalFilesOf(drop->mimeData());
    // A drop with no local files is consumed without being accepted, so nothing is added.
    if (!paths.isEmpty()) {
      drop->acceptProposedAction();
      AddPaths(paths, TOrder::Drop, TPlaylists::Import);
    }
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// ---- changes ------------------------------------------------------------------------------------

TQueueNode* TCompilationController::FocusedNode() const {
  const QModelIndex current = TreeView->currentIndex();
  // The focus is the view's current index, not the selection.
  return current.isValid() ? ItemModel->NodeOf(current) : nullptr;
}

TQueueNode* TCompilationController::TargetFolderOfFocus() const {
  TQueueNode* focused = FocusedNode();
  // With no focus, new entries go to the root; a focused file sends them to its parent folder.
  if (focused == nullptr) return Document.Root();
  return focused->Data.IsFolder ? focused : focused->Parent();
}

bool TCompilationController::Confirm(TConfirmationFlags& flags, int caption, int message) {
  // Once "don't show again" was ticked, later calls return true without a dialog. Each answer
  // stores the tick in Suppressed and the yes or no in Answer.
  if (flags.Suppressed) return true;
  const TLanguages& texts = Window.Languages();
  const TConfirmationAnswer answer =
      AskConfirmation(texts, texts.GetLanguageText(17, caption), texts.GetLanguageText(17, message), flags.DontShowDefault, &Window);
  flags.Suppressed = answer.DontShowAgain;
  flags.Answer = answer.Yes;
  return answer.Yes;
}

void TCompilationController::DeleteSelected() {
  const QModelIndexList rows = TreeView->selectionModel()->selectedRows();
  if (rows.isEmpty() || !Confirm(Window.Settings().ConfirmDeleteSelected, 14, 15)) return;
  // Removing a folder removes its rows and shifts the rows after it, so the selection is held as
  // persistent indexes that follow the moves or turn invalid.
  std::vector<QPersistentModelIndex> selected(rows.begin(), rows.end());
  for (const QPersistentModelIndex& index : selected) {
    if (!index.isValid()) continue;  // went with a selected folder above it
    Document.Remove(ItemModel->NodeOf(index));
  }
  RefreshCompilationState(TRefresh::Full);
}

void TCompilationController::DeleteAll() {
  if (Document.IsEmpty() || !Confirm(Window.Settings().ConfirmDeleteAll, 16, 17)) return;
  // A running add is stopped before the tree is cleared.
  PathAdder->Abort();
  Document.Clear();
  RefreshCompilationState(TRefresh::Full);
}

void TCompilationController::ShowNameProblem(TCompilationTree::TNameProblem problem, const QString& name) {
  // Picks the message for an invalid name or for a name that already exists; the offending name
  // fills the value placeholder.
  const int text = problem == TCompilationTree::TNameProblem::Invalid ? TextInvalidName : TextNameExists;
  // The main window is brought up first so the warning has a visible parent.
  Window.RestoreAndRaise();
  QMessageBox::warning(&Window, Window.Languages().GetLanguageText(0, 0),
                       Window.Languages().GetLanguageTextWith(1, text, {QStringLiteral("<#value>=") + name}));
}

void TCompilationController::RenameFocused() {
  const QModelIndex current = TreeView->currentIndex();
  if (!current.isValid()) return;
  // The name column is edited whichever column holds the focus.
  TreeView->edit(current.siblingAtColumn(0));
}

void TCompilationController::RenameNode(TQueueNode* node, const QString& text) {
  if (ProjectLoading || node == nullptr) return;
  // The edit is trimmed and cut to MaxAddedNameLength; an empty result or the node's own name
  // changes nothing.
  QString name = text.trimmed();
  if (name.isEmpty()) return;
  name = name.left(MaxAddedNameLength);
  if (name == node->Data.Name) return;
  // The new name is checked against the node's parent folder before the tree renames it.
  if (const auto problem = Document.CheckNewName(node->Parent(), name, node); problem != TCompilationTree::TNameProblem::None) {
    ShowNameProblem(problem, name);
    return;
  }
  Document.Rename(node, name);
  const QModelIndex index = ItemModel->IndexOf(node);
  // Only the name cell is reported changed.
  emit ItemModel->dataChanged(index, index);
}

void TCompilationController::NewFolder() {
  bool accepted = false;
  const TLanguages& texts = Window.Languages();
  QString name = QInputDialog::getText(&Window, texts.GetLanguageText(1, TextFolderNameCaption),
                                       texts.GetLanguageText(1, TextFolderNamePrompt), QLineEdit::Normal, {}, &accepted)
                     .trimmed();
  if (!accepted || name.isEmpty()) return;
  // Besides the length cut, every ';' in a new folder name becomes '_'.
  name = name.left(MaxAddedNameLength).replace(QLatin1Char(';'), QLatin1Char('_'));
  TQueueNode* parent = TargetFolderOfFocus();
  if (const auto problem = Document.CheckNewName(parent, name, nullptr); problem != TCompilationTree::TNameProblem::None) {
    ShowNameProblem(problem, name);
    return;
  }
  Window.ShowCompilationTree();
  // DetailsResolved is set because the folder has no source path: ResolveDetails would otherwise
  // report it missing, and the model would remove it.
  TQueueNodeData data;
  data.Name = name;
  data.IsFolder = true;
  data.Attributes = AttributeFolder;
  data.Modified = QDateTime::currentDateTime();
  data.TypeName = QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
  data.DetailsResolved = true;
  const TAddResult added = Document.Add(parent, std::move(data));
  // The new folder becomes the current row when the tree accepted it.
  if (added.Node != nullptr) TreeView->setCurrentIndex(ItemModel->IndexOf(added.Node));
  RefreshCompilationState(TRefresh::Quiet);
}

void TCompilationController::MoveNodes(const std::vector<TQueueNode*>& nodes, TDropTarget target) {
  // Nodes arrive in tree order. After each move at a fixed row, the next node goes right after the
  // one just moved, so the group keeps its order. For example, A and B dropped at row 2 give A at
  // 2 and then B at 3. Row -1 (append) stays -1.
  int row = target.Row;
  for (TQueueNode* node : nodes) {
    // A node whose folder was moved with it stays inside that folder.
    bool insideMoved = false;
    for (TQueueNode* other : nodes)
      if (other != node && TCompilationTree::IsAncestorOrSelf(other, node)) insideMoved = true;
    if (insideMoved) continue;
    // The next row is taken from the moved node itself, so a node moved from above the target
    // inside the same parent still lands in the right place.
    if (Document.Move(node, target.Parent, row) && row >= 0) row = node->Row() + 1;
  }
  RefreshCompilationState(TRefresh::Quiet);
}

void TCompilationController::SelectAll() {
  TreeView->selectAll();
  RefreshCompilationState(TRefresh::Quiet);
}

void TCompilationController::CollapseAll() { TreeView->collapseAll(); }
void TCompilationController::ExpandAll() { TreeView->expandAll(); }

void TCompilationController::Sort(TSortOrder order) { ItemModel->SortByName(order); }

void TCompilationController::ShowProperties() {
  TQueueNode* node = FocusedNode();
  // Nothing is shown when nothing is focused or the node's source no longer exists.
  if (node == nullptr || !ItemModel->ResolveDetails(node)) return;
  const QIcon icon = ItemModel->data(ItemModel->IndexOf(node), Qt::DecorationRole).value<QIcon>();
  // The properties window is parented to the main window and shown without blocking.
  auto* window = new TFormProperties(*node, icon, Window.Languages(), &Window);
  window->show();
}

// ---- drop window --------------------------------------------------------------------------------

void TCompilationController::ShowDropWindow() {
  // The drop window is created on first use and reused afterwards.
  if (!Drop) {
    Drop = new TFormDrop(Window.Languages());
    connect(Drop, &TFormDrop::FilesDropped, this,
            [this](const QStringList& paths) { AddPaths(paths, TOrder::Drop, TPlaylists::Import); });
    // On close, the drop window's position is stored in the settings and the main window is
    // brought back.
    connect(Drop, &TFormDrop::Closed, this, [this](QPoint position) {
      Window.Settings().DropWindowLeft = position.x();
      Window.Settings().DropWindowTop = position.y();
      Window.RestoreAndRaise();
    });
  }
  // The saved position and transparency are applied each time the window is shown.
  Drop->Place({Window.Settings().DropWindowLeft, Window.Settings().DropWindowTop}, Window.Settings().DropWindowAlpha);
  UpdateDropWindow();
  Drop->show();
  // The main window is hidden while the drop window stands in for it.
  Window.hide();
}

TFormDrop* TCompilationController::DropWindow() const { return Drop.data(); }

void TCompilationController::CloseDropWindow() {
  if (Drop) Drop->close();
}

void TCompilationController::UpdateDropWindow() {
  if (Drop) Drop->ShowTotals(Document.Totals());
}

// ---- engine and state ---------------------------------------------------------------------------

QString TCompilationController::ExpandVolumeName(TVolumeKind kind) const {
  const TSettingsFields& fields = Window.Settings();
  TVolumeNameInputs inputs;
  inputs.BoxText = Window.VolumeNameBox()->text();
  // Data and audio discs each have their own pattern and increment. The counters and the current
  // time also go into the expansion.
  inputs.Pattern = kind == TVolumeKind::Data ? fields.DataVolumeNamePattern : fields.AudioVolumeNamePattern;
  inputs.Increment = kind == TVolumeKind::Data ? fields.DataVolumeIncrement : fields.AudioVolumeIncrement;
  inputs.Files = Window.FilesAdded();
  inputs.Folders = Window.FoldersAdded();
  inputs.Now = QDateTime::currentDateTime();
  return velmarond::app::ExpandVolumeName(inputs);
}

Result<THandOverCounts> TCompilationController::HandOverToEngine(image::VOVIRavadeZer& engine) {
  // The hand-over runs inside an adding bracket, and the callback lets the event loop run so the
  // window keeps repainting.
  Window.BeginAdding(true);
  auto counts = velmarond::app::HandOverToEngine(Document, engine, [] { QCoreApplication::processEvents(); });
  // The window's counters are replaced only when the hand-over succeeded; EndAdding runs in either
  // case.
  if (counts) {
    Window.FilesAdded() = counts->Files;
    Window.FoldersAdded() = counts->Folders;
  }
  Window.EndAdding();
  return counts;
}

bool TCompilationController::CompilationHasAudioFiles() const { return Document.Totals().HasAudio; }

void TCompilationController::RefreshCompilationState(TRefresh refresh) {
  const TCompilationTotals totals = Document.Totals();
  const auto enable = [this](int text, bool on) {
    if (QAction* action = Window.ActionByTextIndex(text)) action->setEnabled(on);
  };
  const int treeCommands[] = {Rename, NewFolderText, Burn, SaveProjectText, SaveImage, DeleteSelectedText, DeleteAllText,
                        SelectAllText, CollapseAllText, ExpandAllText, PropertiesText};
  // With at least one file, every tree command follows the focus. With no focus, all but Rename,
  // Properties and Delete selected are enabled again, and Delete selected follows the selection.
  if (!Document.IsEmpty() && totals.FileCount > 0) {
    const bool focused = TreeView->currentIndex().isValid();
    for (int text : treeCommands) enable(text, focused);
    if (!focused) {
      for (int text : {NewFolderText, Burn, SaveProjectText, SaveImage, BurnAudio, SelectAllText, DeleteAllText,
                       CollapseAllText, ExpandAllText})
        enable(text, true);
      enable(DeleteSelectedText, TreeView->selectionModel()->hasSelection());
    }
    // Burn audio follows the audio flag in every case with files, and the Burn caption and tooltip
    // switch to their audio texts.
    enable(BurnAudio, totals.HasAudio);
    const int burnCaption = totals.HasAudio ? BurnAudioCaption : Burn;
    if (QAction* burn = Window.ActionByTextIndex(Burn)) {
      burn->setText(Window.Languages().GetLanguageText(2, burnCaption));
      burn->setToolTip(Window.Languages().GetLanguageText(2, burnCaption + 1));
    }
  } else {
    // An empty compilation, or one with only folders, disables every tree command except New
    // folder.
    for (int text : treeCommands) enable(text, false);
    enable(NewFolderText, true);
    enable(BurnAudio, false);
    // Folders without files can still be deleted, saved and browsed.
    if (!Document.IsEmpty())
      for (int text : {DeleteAllText, SelectAllText, CollapseAllText, ExpandAllText, SaveProjectText}) enable(text, true);
  }
  // A quiet refresh stops after the action states; only a full refresh logs totals and updates the
  // status panels, gauge and drop window.
  if (refresh == TRefresh::Quiet) return;
  const TLanguages& texts = Window.Languages();
  Window.AddLogMessage(texts.GetLanguageTextWith(11, TextTotalNodes, {QStringLiteral("<#filesdirectories>=%1").arg(totals.NodeCount)}));
  const QStringList sizes = SizePlaceholders(totals.TotalSize);
  Window.AddLogMessage(texts.GetLanguageTextWith(11, TextTotalSize, sizes));
  Window.SetStatusPanel(0, texts.GetLanguageTextWith(15, 0, sizes));
  GaugeStrip->Show(ComputeDiscSpace(texts, totals.TotalDuration, totals.TotalSize, totals.FileCount,
                                    totals.FolderCount, Recorder));
  UpdateDropWindow();
  const QStringList durations = DurationPlaceholders(totals.TotalDuration);
  // Without audio, the second status panel shows a fixed text and no duration is logged.
  if (totals.HasAudio) {
    Window.AddLogMessage(texts.GetLanguageTextWith(11, TextTotalAudio, durations));
    Window.SetStatusPanel(1, texts.GetLanguageTextWith(15, 1, durations));
  } else {
    Window.SetStatusPanel(1, texts.GetLanguageText(15, 2));
  }
}

void TCompilationController::ApplyLanguageTexts() {
  // Headers are re-read for every column so they pick up the new language.
  emit ItemModel->headerDataChanged(Qt::Horizontal, 0, static_cast<int>(TColumn::Count) - 1);
  if (Drop) Drop->ApplyTexts();
  const TCompilationTotals totals = Document.Totals();
  // The gauge is rebuilt because its texts come from the language.
  GaugeStrip->Show(ComputeDiscSpace(Window.Languages(), totals.TotalDuration, totals.TotalSize, totals.FileCount,
                                    totals.FolderCount, Recorder));
}

// ---- forwarded actions --------------------------------------------------------------------------

bool TCompilationController::Dispatch(TAction action, const QString& argument) {
  switch (action) {
    // A forwarded path is added as a file, even when it is a playlist.
    case TAction::AddToCompilation: AddPaths({argument}, TOrder::AsGiven, TPlaylists::AsFiles); return true;
    case TAction::RemoveFromCompilation: {
      // Removal matches the argument against top-level names only; false tells the caller that
      // none matched.
      TQueueNode* node = Document.FindTopLevel(argument);
      if (node == nullptr) return false;
      Document.Remove(node);
      return true;
    }
    case TAction::ImportPlaylist: ImportPlaylist(argument); return true;
    case TAction::LoadProject: return LoadProject(argument);
    case TAction::DeleteAll: DeleteAll(); return true;
    case TAction::DropWindow: ShowDropWindow(); return true;
    // Any other action goes to Others, which is a no-op dispatcher until SetOthers replaces it.
    default: return Others->Dispatch(action, argument);
  }
}

}  // namespace velmarond::app
