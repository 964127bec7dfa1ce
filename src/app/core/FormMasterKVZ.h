#pragma once
// The main window. It owns the settings, the language texts, the message log and the pieces of the
// window for the whole run; the operations built in their own pieces are reached through the action
// dispatcher.

#include <QHash>
#include <QMainWindow>
#include <QTimer>
#include <memory>

#include "app/core/ActionDispatcher.h"
#include "app/core/CommandLine.h"
#include "app/core/FolderCleaning.h"
#include "app/core/Languages.h"
#include "app/core/MessageLog.h"
#include "app/core/ProgramFolders.h"
#include "app/core/Settings.h"
#include "app/core/BackgroundTableWriter.h"
#include "app/core/SettingsStore.h"
#include "app/workflows/WorkflowHost.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QStackedWidget;
class QSystemTrayIcon;
class QTextBrowser;
class QToolBar;
class QToolButton;
class QMenu;

namespace velmarond::device {
class ScsiPlatform;
}

namespace velmarond::app {

class TMediumMonitor;
class TCompilationController;
class TWindowPieces;
class TDriveEngines;
class TDriveSelection;
class TSpeedComboBox;

enum class TSaveLanguage { No, Yes };

class TFormMasterKVZ : public QMainWindow, public TCommandTarget, public TWorkflowHost {
  Q_OBJECT
 public:
  TFormMasterKVZ(TProgramFolders folders, QStringList arguments, QWidget* parent = nullptr);
  ~TFormMasterKVZ() override;

  // Runs the creation steps and shows the window.
  void FormCreate();

  // The platform both drive engines talk through; without one the window lists no drive. Given
  // before FormCreate: the system platform in the program, virtual recorders in tests.
  void UsePlatform(std::unique_ptr<device::ScsiPlatform> platform);

  // TWorkflowHost: what the burn workflows use of the main window.
  TDriveEngines& Engines() override { return *DriveEngines; }
  TOperationState& Operation() override { return OperationState; }
  TProgressView& Progress() override;
  void ShowAndRaiseMainWindow() override { RestoreAndRaise(); }
  void ApplyDataSettings() override;
  void ApplyAudioSettings() override;
  QString SelectedDriveDisplayName() const override;
  QWidget* DialogParent() override { return this; }
  void StartShutdownTimer() override;

  // The pieces that work on the drives: workflows, progress window, disc and preferences windows.
  TWindowPieces& Pieces() { return *DrivePieces; }
  TDriveSelection& Drives() { return *DriveChoice; }
  QSystemTrayIcon* SystemTrayIcon() const { return TrayIcon; }
  // The disc commands follow the compilation and whether an operation runs.
  void RefreshDiscCommands() { RefreshCompilationState(TRefresh::Quiet); }
  // A medium arrived in or left the selected drive, or an operation changed the disc.
  void MediumArrivedOrLeft();

  // The recorder panel and the menus.
  QComboBox* RecorderList() const { return ComboBoxDriveName; }
  QComboBox* SpeedList() const;
  bool SpeedListProbed() const { return SpeedsProbed; }
  void ResetSpeedList();
  void ProbeSpeedList();
  // The drop-down menu of the virtual recorder's disc (insert a blank medium, eject).
  QMenu* VirtualDiscMenu() const { return MenuVirtualDisc; }
  QMenu* MainMenu(int index) const { return Menus.value(index); }

  void AddLogMessage(const QString& text, TLineBreak lineBreak = TLineBreak::Append,
                     TTimeStamp timeStamp = TTimeStamp::With) override;
  bool ProcessCommandLine(const QString& commandLine) { return CommandLine.ProcessCommandLine(commandLine); }
  void LoadLanguage(const QString& name, TSaveLanguage save);
  void ApplyLanguageTexts();
  void SetStatusText(const QString& text) override;
  // A status text of section [10], shown again in the new language when the language changes.
  void SetStatusTextNumber(int number);
  void ResetCaption(const QString& status = {});
  void ApplyToolbarLayout(const QString& layout);
  void BeginAdding(bool intoProgressWindow);
  // Writes the settings file and returns once it is on disk (closing, a new language, the settings
  // dialog).
  void SaveSettingsNow();
  void SaveSettingsInBackground() override;
  // A save that failed: the diagnostic output and a line in the log; from any thread.
  void ReportSettingsNotSaved(const std::string& reason);

  void SetDispatcher(std::unique_ptr<TActionDispatcher> dispatcher) { Dispatcher = std::move(dispatcher); }
  void SetMediumMonitor(TMediumMonitor* monitor);
  void SetSelectedDrive(const QString& displayName, const QString& deviceNode, QChar letter);

  const TLanguages& Languages() const override { return LanguageTexts; }
  TSettingsFields& Settings() override { return Fields; }
  const TMessageLog& Log() const { return MessageLog; }
  const TProgramFolders& Folders() const { return ProgramFolders; }
  TCreatedWavFiles CreatedWavFiles() const override;
  bool FirstRun() const { return IsFirstRun; }
  QString StatusText() const;
  QAction* ActionByTag(int tag) const { return ActionsByTag.value(tag); }
  QAction* ActionByTextIndex(int index) const { return ActionsByTextIndex.value(index); }
  QLineEdit* VolumeNameBox() const { return EditVolumeName; }
  void SetStatusPanel(int panel, const QString& text);
  // The tree takes the place of the getting-started panel.
  void ShowCompilationTree();
  TCompilationController& Compilation() override { return *CompilationPiece; }
  int& FilesAdded() { return FilesAddedCount; }
  int& FoldersAdded() { return FoldersAddedCount; }

  // TCommandTarget
  bool BurnProgressWindowExists() const override;
  void RestoreAndRaise() override;
  void ShowMainWindow() override;
  void BeginAdding() override { BeginAdding(false); }
  void EndAdding() override;
  void ShowWaitCursor() override;
  void RestoreCursor() override;
  void RefreshCompilationState(TRefresh refresh) override;
  bool HasAudioFiles() const override;
  void AddToCompilationRoot(const QString& path) override;
  bool RemovePathFromCompilation(const QString& text) override;
  void ImportPlaylist(const QString& path) override;
  void ScrollToLastVisibleNode() override;
  void LoadProject(const QString& path) override;
  void StartBurnImage(const QString& path) override;
  void StartErase() override;
  void ShowDiscInformation() override;
  void DeleteAll() override;
  void StartDataBurn() override;
  void ChooseBurnMode() override;
  void ShowDropWindow() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void BuildActions();
  void BuildMenus();
  void FormShow();
  void FormShowTotals();
  void FormClose();
  void FirstShow();
  void PlaceWindow();
  void WriteUserConfig(const QString& key, const QString& value) const;
  void AddingTimerTick();
  void OnMediumChanged(const QString& deviceNode);
  void InitializeDrives();
  void ShowSelectedRecorder(int index);
  void RecorderChosen(int index);
  void SpeedChosen(int index);
  void RefreshRecorderFacts();
  bool DriveInUse();
  void UpdateVirtualDiscMenu();
  void ChangeVirtualDisc(int kind);
  void ShowAbout();
  void ShowHelp();
  void ApplyStatusTexts();
  void ApplyMnemonics();
  void RefreshRoutedCommands();
  bool Dispatch(TAction action, const QString& argument = {});
  QString GetText(int section, int number) const { return LanguageTexts.GetLanguageText(section, number); }

  TProgramFolders ProgramFolders;
  QStringList Arguments;
  TSettingsStore Store;
  TBackgroundTableWriter SettingsWriter;
  TSettingsFields Fields;
  TLanguages LanguageTexts;
  TMessageLog MessageLog;
  TCommandLineProcessor CommandLine;
  std::unique_ptr<TCompilationController> CompilationPiece;
  std::unique_ptr<TActionDispatcher> Dispatcher;
  std::unique_ptr<TDriveEngines> DriveEngines;
  std::unique_ptr<TDriveSelection> DriveChoice;
  std::unique_ptr<TWindowPieces> DrivePieces;
  void MakeDrivePieces();
  TOperationState OperationState;
  bool SpeedsProbed = false;
  bool DrivesInitialized = false;
  int StatusTextNumber = 0;  // the [10] text the status panel shows, re-read when the language changes
  QString SelectedVirtualFolder;
  QString ProgramVersion;
  bool IsFirstRun = false;
  bool FirstShowPending = true;
  int FilesAddedCount = 0;
  int FoldersAddedCount = 0;
  int WaitCursorDepth = 0;
  QTimer AddingTimer;
  QString SelectedDriveName;
  QString SelectedDriveNode;
  QChar SelectedDriveLetter;

  QHash<int, QAction*> ActionsByTag;
  QHash<int, QAction*> ActionsByTextIndex;  // caption number in section [2]
  QList<QMenu*> Menus;
  QAction* ActionVersion = nullptr;
  QToolBar* MainToolBar = nullptr;
  QTextBrowser* LogView = nullptr;
  QStackedWidget* CompilationArea = nullptr;
  QLabel* GettingStarted = nullptr;
  QLabel* LabelVolumeName = nullptr;
  QComboBox* ComboBoxDriveName = nullptr;
  TSpeedComboBox* ComboBoxSpeed = nullptr;
  QMenu* MenuVirtualDisc = nullptr;
  QMenu* MenuInsertBlankDisc = nullptr;
  QAction* ActionEjectVirtualDisc = nullptr;
  QLineEdit* EditVolumeName = nullptr;
  QToolButton* ButtonVolumeNameHelp = nullptr;
  QLabel* LabelSpeed = nullptr;
  QLabel* LabelDrive = nullptr;
  QCheckBox* CheckBoxCommandCloseDisc = nullptr;
  QCheckBox* CheckBoxDriveQuickErase = nullptr;
  QLabel* StatusPanels[3] = {};
  QSystemTrayIcon* TrayIcon = nullptr;
};

}  // namespace velmarond::app
