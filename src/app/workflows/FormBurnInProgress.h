#pragma once
// The burn progress window: gauges, speed, times and the log of the running operation, the follow-up
// check boxes, and the confirmed abort. Its timer polls the engines; it never waits on them.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/core/MessageLog.h"
#include "app/workflows/ProgressModes.h"
#include "app/workflows/ProgressTick.h"
#include "app/workflows/WorkflowHost.h"

class QCheckBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTextBrowser;

namespace velmarond::app {

class TDriveEngines;
class TLanguages;
class TTrayProgressIcon;
struct TSettingsFields;

// What the progress window uses of the main window.
struct TProgressWindowLinks {
  TDriveEngines& Engines;
  TSettingsFields& Settings;  // the verify and eject boxes, and where the window was
  const TLanguages& Languages;
  TOperationState& Operation;
  QWidget& MainWindow;        // hidden while the window shows
  std::function<void(const QString&)> SetStatusText;
  std::function<void(const QString&)> AddLogMessage;  // the main window's log, which hands the line back
  QSystemTrayIcon* TrayIcon = nullptr;                 // null where the desktop has no tray
};

enum class TProgressClose { WithoutAsking, UserAbort };

class TFormBurnInProgress : public QWidget {
  Q_OBJECT
 public:
  TFormBurnInProgress(TProgressWindowLinks& links, TTrayProgressIcon& tray);
  ~TFormBurnInProgress() override;

  // Puts the window into `mode`: texts, panels, check boxes, empty gauges, a fresh estimate, timer on.
  void SetMode(TProgressMode mode);
  TProgressMode Mode() const { return CurrentMode; }
  void AddLogFragment(const QString& text, TLineBreak lineBreak, TTimeStamp timeStamp);
  TProgressView::TFollowUps FollowUps() const;
  void SetProgressMaximum(qint64 maximum);
  void SetSpeedMaximum(int kilobytesPerSecond);
  // The adding of the compilation, shown while it is handed to the engine.
  void ShowAddingProgress(const QString& caption, int value, int maximum);
  // Gauges and times emptied, then closed without the question; ends a question that is open.
  void CloseWithoutAsking();

 signals:
  // The window has closed and is about to be freed.
  void Finished(velmarond::app::TProgressClose how);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildWindow();
  void TimerProgressTimer();
  void Render();
  bool ConfirmAbort();
  void SavePosition();
  void PlaceWindow();
  QString Text(int section, int number) const;

  TProgressWindowLinks& Links;
  TTrayProgressIcon& Tray;
  TProgressTicker Ticker;
  QElapsedTimer Clock;
  QTimer TimerProgress;
  TMessageLog Log;
  TProgressMode CurrentMode = TProgressMode::DataBurn;
  bool ClosingWithoutAsking = false;
  bool UserAborted = false;
  QPointer<QMessageBox> Question;

  QTextBrowser* EmbeddedWBMemoLog = nullptr;
  QWidget *PanelProgress = nullptr, *PanelDriveBuffer = nullptr, *PanelSoftwareBuffer = nullptr,
          *PanelWriteSpeed = nullptr, *PanelTime = nullptr, *PanelMBWritten = nullptr, *PanelDataTrack = nullptr,
          *PanelVerifyData = nullptr, *PanelDriveEjectAfterWrite = nullptr, *PanelShutdownAfterFinish = nullptr,
          *PanelAbort = nullptr;
  QLabel *LabelProgress = nullptr, *LabelDriveBuffer = nullptr, *LabelSoftwareBuffer = nullptr,
         *LabelWriteSpeed = nullptr, *LabelWriteSpeedValue = nullptr, *LabelTimeElapsed = nullptr,
         *LabelTimeElapsedValue = nullptr, *LabelTimeRemaining = nullptr, *LabelTimeRemainingValue = nullptr,
         *LabelMBWritten = nullptr, *LabelMBWrittenValue = nullptr, *LabelDataTrack = nullptr,
         *LabelDataTrackName = nullptr;
  QProgressBar *GaugeProgress = nullptr, *GaugeDriveBuffer = nullptr, *GaugeSoftwareBuffer = nullptr,
               *GaugeWriteSpeed = nullptr;
  QCheckBox *CheckBoxVerifyData = nullptr, *CheckBoxDriveEjectAfterWrite = nullptr,
            *CheckBoxShutdownAfterFinish = nullptr;
  QPushButton* ButtonAbort = nullptr;
};

}  // namespace velmarond::app
