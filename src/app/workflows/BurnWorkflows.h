#pragma once
// The main window's side of every disc operation: data burn and ISO build, image burn, audio CD,
// erase, the verification after a burn, eject and load. One object for the window's whole run; it
// connects itself to the engines' done events, runs their follow-ups from one-shot timers on the
// window's thread, and refuses a second operation while one runs, until the done event of the first
// has been handled (the window keeps its disc actions disabled while `IsBusy()`).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "app/workflows/WorkflowHost.h"

namespace velmarond::audio {
class AudioConversion;
}

namespace velmarond::app {

class TFormSelectBurnMode;
class TQueueNode;

enum class TDataTarget { Disc, IsoFile };
enum class TEraseKind { Quick, Full };
enum class TWithLog { No, Yes };

// The file dialogs of the workflows; tests replace them.
enum class TIsoDialog { Open, Save };
using TIsoFileChooser = std::function<QString(TIsoDialog dialog, const QString& title)>;

// What is running, from the start of the engine operation to the end of its follow-up.
enum class TRunning { Nothing, DataBurn, IsoBuild, ImageBurn, Verify, Erase, AudioConversion, AudioBurn };

class TBurnWorkflows : public QObject {
  Q_OBJECT
 public:
  explicit TBurnWorkflows(TWorkflowHost& host, QObject* parent = nullptr);
  ~TBurnWorkflows() override;

  // ---- Commands ----
  void StartDataBurn(TDataTarget target);
  void StartImageBurn(const QString& path);  // empty: the user picks the image
  void EraseDisc();                          // checks and confirmation, then the erase the settings ask for
  void StartAudioBurn();
  void ChooseBurnMode();                     // the chooser a command-line burn opens for audio compilations
  void Eject();                              // the tray commands, with their log lines
  void Load();

  bool IsBusy() const { return Running != TRunning::Nothing; }
  TRunning RunningOperation() const { return Running; }
  void SetIsoFileChooser(TIsoFileChooser chooser) { ChooseIsoFile = std::move(chooser); }

 signals:
  void BusyChanged(bool busy);
  // The disc may have changed (eject, load, an operation ended): the gauge wants a refresh.
  void DiscChanged();

 private:
  // ---- shared (BurnWorkflows.cpp) ----
  bool RefuseWhileBusy();
  void SetRunning(TRunning running);
  void Log(int number, const QStringList& placeholders = {});
  void LogOwn(int number, const QStringList& placeholders = {});
  void Status(int number, const QStringList& placeholders = {});
  QString Text(int section, int number, const QStringList& placeholders = {}) const;
  bool Confirm(struct TConfirmationFlags& flags, int caption, int message, const QStringList& placeholders = {});
  bool AskYesNo(const QString& message);
  void ShowMessage(const QString& message);
  bool EnsureDiscPresent();
  bool DiscReady();
  void EjectMedium(TWithLog withLog);
  void LoadMedium(TWithLog withLog);
  QString SpeedText() const;
  QString MediumText() const;
  void EndWithMainWindow();
  void FollowUpEnd(const TProgressView::TFollowUps& followUps, bool eject);

  // ---- data burn and ISO build (DataBurnWorkflow.cpp) ----
  void WriteDone(bool failed);
  void TimerWriteDoneTimer();
  bool HandOverAndPrepare(TDataTarget target);
  bool CheckSpace();
  bool SaveTargetIsASource(const QString& target) const;
  void FinishIsoFile(bool failed);
  void StartVerification();
  // image burn: ImageWorkflow.cpp

  // ---- erase and verify (EraseVerifyWorkflow.cpp) ----
  void StartErase(TEraseKind kind);
  void TimerEraseDoneTimer();
  void VerifyDone(int fileId, bool failed);

  // ---- audio CD (AudioWorkflow.cpp) ----
  bool CheckWavFolderSpace(double wavBytes);
  void StartAudioConversion();
  void ConvertNext();
  void ConversionDone(bool ok, const QString& error);
  void ConversionTick();
  void EndConversion();
  void StartCueBurn();
  void AudioCleanup();
  void CueWriteDone(const QString& error);
  void TimerCueWriteDoneTimer();
  QString WavFileFor(int index, const QString& source) const;
  void DeleteOwnWavFiles();

  TWorkflowHost& Host;
  TRunning Running = TRunning::Nothing;
  TIsoFileChooser ChooseIsoFile;
  QTimer TimerWriteDone, TimerEraseDone, TimerCueWriteDone, TimerConversion;
  QPointer<TFormSelectBurnMode> BurnModeChooser;

  // The ISO file being built: the temporary file beside the target, and the target.
  QString IsoTemporaryPath, IsoTargetPath;
  bool LastWriteFailed = false;
  bool LastEraseFailed = false;
  int HandedFiles = 0, HandedFolders = 0;  // what the last hand-over gave the engine
  QString AudioWriteErrorText;

  // Audio CD run.
  QStringList AudioSourceList;
  QStringList WavFileList;
  QStringList OwnWavFiles;  // the temporary files this run made; nothing else in the WAV folder is touched
  int ConversionIndex = 0;
  std::unique_ptr<audio::AudioConversion> Conversion;
};

}  // namespace velmarond::app
