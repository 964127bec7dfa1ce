#pragma once
// What the burn workflows need from the main window and from the burn progress window. The main
// window implements `TWorkflowHost`; the progress window's holder implements `TProgressView`; the
// workflows see nothing else of either, so they can be driven in tests by test hosts.

#include <QString>
#include <QtGlobal>

class QWidget;

#include "app/core/FolderCleaning.h"
#include "app/core/MessageLog.h"

namespace velmarond::app {

class TCompilationController;
class TDriveEngines;
class TLanguages;
struct TSettingsFields;

// The modes of the burn progress window.
enum class TProgressMode { Erase = 1, Audio = 2, DataBurn = 4, ImageBurn = 5, ImageBuild = 6, Verify = 7 };

// The state of the operation that runs, shared by the main window, the workflows and the progress
// window's timer. Plain fields, read and written on the window's thread only.
struct TOperationState {
  bool SaveIsoMode = false;          // the running write builds an image file
  bool ImageBurnMode = false;        // the running write burns an image file
  bool AudioConversionMode = false;  // audio files are being decoded into WAV files
  bool AudioBurnMode = false;        // the CUE writer is burning an audio CD
  bool ConversionAbortRequest = false;
  bool EraseIsQuick = false;         // the running erase is a quick one (the progress window's estimate)
  QString ImageFilePath;             // the image being burnt or built
  QString WriteErrorText;            // the engine's error text of the last failed write
  int ImportedSession = 0;           // 0: no import; else the 1-based session the next data burn imports
  quint16 CurrentWriteSpeedKBs = 0;  // recorded by ApplyDataSettings
  quint8 CurrentMediaType = 0;       // recorded by ApplyDataSettings
  // Audio conversion progress, moved by the audio workflow and shown by the progress window.
  qint64 ConversionDone = 0;
  qint64 ConversionTotal = 0;
  QString ConversionFile;
};

// The burn progress window as the workflows drive it.
class TProgressView {
 public:
  virtual ~TProgressView() = default;
  // Creates the window when there is none, or switches the open one to `mode`.
  virtual void ShowProgressWindow(TProgressMode mode) = 0;
  virtual void CloseProgressWindow() = 0;
  virtual bool ProgressWindowExists() const = 0;
  // The window's three check boxes; all false without a window.
  struct TFollowUps {
    bool Verify = false;
    bool Eject = false;
    bool Shutdown = false;
  };
  virtual TFollowUps FollowUps() const = 0;
  virtual void SetProgressMaximum(qint64 maximum) = 0;
  virtual void SetSpeedMaximum(int kilobytesPerSecond) = 0;
  virtual void ResetTrayIcon() = 0;
};

// The main window as the workflows use it.
class TWorkflowHost {
 public:
  virtual ~TWorkflowHost() = default;
  virtual TDriveEngines& Engines() = 0;
  virtual TSettingsFields& Settings() = 0;
  virtual const TLanguages& Languages() const = 0;
  virtual TOperationState& Operation() = 0;
  virtual TProgressView& Progress() = 0;
  virtual TCompilationController& Compilation() = 0;
  virtual void AddLogMessage(const QString& text, TLineBreak lineBreak = TLineBreak::Append,
                             TTimeStamp timeStamp = TTimeStamp::With) = 0;
  virtual void SetStatusText(const QString& text) = 0;
  virtual void ShowAndRaiseMainWindow() = 0;
  // Copies the panel's and the settings' options into the data engine, or into the CUE writer, and
  // records the current write speed and media type in the operation state.
  virtual void ApplyDataSettings() = 0;
  virtual void ApplyAudioSettings() = 0;
  // The selected recorder's display name, as the recorder list shows it.
  virtual QString SelectedDriveDisplayName() const = 0;
  // Hands the settings over to be written on another thread: the follow-up of an operation does not
  // wait for the disk.
  virtual void SaveSettingsInBackground() = 0;
  // Starts the countdown to power-off (300 ms later the countdown window opens).
  virtual void StartShutdownTimer() = 0;
  // The window that dialogs and message boxes of the workflows belong to.
  virtual QWidget* DialogParent() = 0;
  // The record, kept on disk, of the temporary WAV files the program makes: what a run leaves behind
  // (a crash, an abort) is deleted when the program ends or starts next.
  virtual TCreatedWavFiles CreatedWavFiles() const = 0;
};

}  // namespace velmarond::app
