#pragma once
// The compilation's piece of the main window: it owns the tree document, its model and view, the
// adder, the disc-space gauge and the drop window, answers the compilation's commands and takes the
// compilation's part of the forwarded actions (command line, second instance).

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "app/compilation/AudioProbe.h"
#include "app/compilation/CompilationAdder.h"
#include "app/compilation/CompilationModel.h"
#include "app/compilation/CompilationTree.h"
#include "app/compilation/DiscSpace.h"
#include "app/compilation/EngineHandOver.h"
#include "app/core/ActionDispatcher.h"
#include "app/core/CommandTarget.h"

namespace velmarond::app {

class TFormMasterKVZ;
class TCompilationView;
class TDiscSpaceGauge;
class TFormDrop;

enum class TVolumeKind { Data, Audio };

class TCompilationController : public QObject, public TActionDispatcher {
  Q_OBJECT
 public:
  explicit TCompilationController(TFormMasterKVZ& window);
  ~TCompilationController() override;

  TCompilationTree& Tree() { return Document; }
  TCompilationModel& Model() { return *ItemModel; }
  TCompilationView* View() const { return TreeView; }
  TDiscSpaceGauge* Gauge() const { return GaugeStrip; }
  TCompilationAdder& Adder() { return *PathAdder; }
  TFormDrop* DropWindow() const;
  void SetAudioProbe(TAudioDurationProbe probe) { PathAdder->SetAudioProbe(std::move(probe)); }
  // The selected recorder and its disc; the gauge shows them at once.
  void SetRecorderFacts(std::optional<TRecorderFacts> facts);
  bool Adding() const { return PathAdder->Busy(); }

  // Every way in. `order` says whether the list is a drop (second to last, then the first).
  enum class TOrder { AsGiven, Drop };
  enum class TPlaylists { Import, AsFiles };
  void AddPaths(const QStringList& paths, TOrder order, TPlaylists playlists);
  void ImportPlaylist(const QString& path);
  void Paste();
  void AddWithDialog();

  void DeleteSelected();
  void DeleteAll();
  void RenameFocused();
  void NewFolder();
  void RenameNode(TQueueNode* node, const QString& text);
  void MoveNodes(const std::vector<TQueueNode*>& nodes, TDropTarget target);
  void SelectAll();
  void CollapseAll();
  void ExpandAll();
  void ShowProperties();
  void ShowDropWindow();
  void CloseDropWindow();
  void Sort(TSortOrder order);

  void NewProject();
  void OpenProject();
  void SaveProject();
  bool SaveProjectTo(const QString& path);
  bool LoadProject(const QString& path);

  QString ExpandVolumeName(TVolumeKind kind) const;
  Result<THandOverCounts> HandOverToEngine(image::VOVIRavadeZer& engine);
  void RefreshCompilationState(TRefresh refresh);
  void ApplyLanguageTexts();
  // Settings the view takes once they are loaded, and gives back before they are saved.
  void ApplySettings();
  void SaveViewState();
  // Paste is enabled while the clipboard holds a file list.
  void RefreshPaste();

  // TActionDispatcher: the compilation's actions here, the rest to `Others`.
  bool Dispatch(TAction action, const QString& argument) override;
  bool CompilationHasAudioFiles() const override;
  bool BurnProgressWindowExists() const override { return Others->BurnProgressWindowExists(); }
  bool Available(TAction action) const override { return Others->Available(action); }
  void SetOthers(std::unique_ptr<TActionDispatcher> others) { Others = std::move(others); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Log(int number, const QStringList& placeholders) const;
  void AddingFinished();
  bool Confirm(struct TConfirmationFlags& flags, int caption, int message);
  void ShowNameProblem(TCompilationTree::TNameProblem problem, const QString& name);
  TQueueNode* FocusedNode() const;
  TQueueNode* TargetFolderOfFocus() const;
  void UpdateDropWindow();
  void ShowContextMenu(const QPoint& position);

  TFormMasterKVZ& Window;
  TCompilationTree Document;
  std::unique_ptr<TCompilationModel> ItemModel;
  std::unique_ptr<TCompilationAdder> PathAdder;
  std::unique_ptr<TActionDispatcher> Others;
  TCompilationView* TreeView = nullptr;
  TDiscSpaceGauge* GaugeStrip = nullptr;
  QPointer<TFormDrop> Drop;
  std::optional<TRecorderFacts> Recorder;
  bool ProjectLoading = false;
  bool AddBracketOpen = false;
};

// The main window's dispatcher: the compilation takes its actions and hands on the rest.
class TDispatchToCompilation : public TActionDispatcher {
 public:
  explicit TDispatchToCompilation(TCompilationController& compilation) : Compilation(compilation) {}
  bool Dispatch(TAction action, const QString& argument) override { return Compilation.Dispatch(action, argument); }
  bool CompilationHasAudioFiles() const override { return Compilation.CompilationHasAudioFiles(); }
  bool BurnProgressWindowExists() const override { return Compilation.BurnProgressWindowExists(); }
  bool Available(TAction action) const override { return Compilation.Available(action); }

 private:
  TCompilationController& Compilation;
};

}  // namespace velmarond::app
