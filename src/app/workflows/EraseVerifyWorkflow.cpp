// Erasing a rewritable disc, and the verification that follows a data burn.

#include <QCoreApplication>

#include "app/compilation/DiscSpace.h"
#include "app/core/DriveEngines.h"
#include "app/core/Settings.h"
#include "app/workflows/BurnWorkflows.h"
#include "app/workflows/WorkflowTexts.h"

namespace velmarond::app {
namespace {

// The media type value compared with the engine's MediaType(): a medium of this type may be erased
// even when IsDiscErasable() is false.
constexpr std::uint8_t MediaTypeDvdRam = 6;

// Builds a placeholder of the form name=value, e.g. Counted("<#files>", 12) gives "<#files>=12".
QString Counted(const char* name, int value) { return QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value); }

}  // namespace

// Refuses while busy or without a disc, then asks the quick or the full erase question, each with
// its own confirm setting and texts, as settings.QuickErase chooses. The erasable check is
// repeated in StartErase because StartErase can also be called without this question.
void TBurnWorkflows::EraseDisc() {
  if (RefuseWhileBusy() || !EnsureDiscPresent()) return;
  image::VOVIRavadeZer& engine = Host.Engines().Data();
  if (!engine.IsDiscErasable() && engine.MediaType() != MediaTypeDvdRam) {
    Log(11);
    return;
  }
  TSettingsFields& settings = Host.Settings();
  const bool quick = settings.QuickErase;
  const bool yes = quick ? Confirm(settings.ConfirmQuickErase, 8, 9) : Confirm(settings.ConfirmNormalErase, 10, 11);
  if (!yes) return;
  StartErase(quick ? TEraseKind::Quick : TEraseKind::Full);
}

// Only starts the erase. Its end arrives later in TimerEraseDoneTimer, which reads
// LastEraseFailed.
void TBurnWorkflows::StartErase(TEraseKind kind) {
  image::VOVIRavadeZer& engine = Host.Engines().Data();
  if (!engine.IsDiscErasable() && engine.MediaType() != MediaTypeDvdRam) {
    Log(11);
    return;
  }
  QCoreApplication::processEvents();
  // The speed of the log line is the one the previous settings gave; the medium is the one in the drive now.
  const QStringList values = {QStringLiteral("<#medium>=") + MediumName(engine.MediaType()),
                              QStringLiteral("<#speed>=") + SpeedText()};
  Host.ApplyDataSettings();
  // A refusal here is synchronous: nothing is set running and no progress window is opened.
  if (!engine.EraseDisc(kind == TEraseKind::Quick)) {
    // Only a drive that is in use by another operation refuses.
    Log(42, {QStringLiteral("<#error>=") + LogValue(QString::fromStdString(engine.LastErrorText()))});
    return;
  }
  // The running state is set only once the engine has accepted the erase.
  SetRunning(TRunning::Erase);
  QCoreApplication::processEvents();
  Host.Operation().EraseIsQuick = kind == TEraseKind::Quick;  // the progress window's estimate follows it
  Host.Progress().ShowProgressWindow(TProgressMode::Erase);
  Host.Progress().SetProgressMaximum(100);
  Log(kind == TEraseKind::Quick ? 12 : 13);
  Log(58, values);
}

// The error text is read before anything else, and the follow-ups are read only while the window
// still exists. Without a window they stay default-constructed.
void TBurnWorkflows::TimerEraseDoneTimer() {
  const QString error = QString::fromStdString(Host.Engines().Data().LastErrorText());
  Host.Progress().ResetTrayIcon();
  TProgressView::TFollowUps followUps;
  // Without a window (the user aborted and so closed it) nothing follows.
  if (Host.Progress().ProgressWindowExists()) {
    followUps = Host.Progress().FollowUps();
    Host.Progress().CloseProgressWindow();
    Host.ShowAndRaiseMainWindow();
  }
  Host.Progress().ResetTrayIcon();
  if (LastEraseFailed) {
    Log(14, {QStringLiteral("<#error>=") + LogValue(error)});
    Status(3);
  } else {
    // Only a successful erase counts in EraseCount, which is saved without waiting.
    ++Host.Settings().EraseCount;
    Host.SaveSettingsInBackground();
    Log(15);
    Status(2);
  }
  SetRunning(TRunning::Nothing);
  FollowUpEnd(followUps, true);
}

// Counts come from HandedFiles and HandedFolders of the last hand-over to the engine. If the
// engine refuses, the run ends here; otherwise Verify stays running until VerifyDone arrives with
// a negative id.
void TBurnWorkflows::StartVerification() {
  image::VOVIRavadeZer& engine = Host.Engines().Data();
  Host.Progress().ShowProgressWindow(TProgressMode::Verify);
  Host.Progress().SetSpeedMaximum(static_cast<int>(engine.DriveCurrentReadSpeed()));
  Log(30, {Counted("<#files>", HandedFiles), Counted("<#directories>", HandedFolders)});
  if (!engine.VerifyDisc(1, 1)) {
    Log(42, {QStringLiteral("<#error>=") + LogValue(QString::fromStdString(engine.LastErrorText()))});
    EndWithMainWindow();
    SetRunning(TRunning::Nothing);
    return;
  }
  SetRunning(TRunning::Verify);
}

// Called once per file with fileId >= 0, where only failures are logged with the source path and
// the name on the medium. It is called once more at the end with a negative id, which closes the
// run and applies the follow-ups.
void TBurnWorkflows::VerifyDone(int fileId, bool failed) {
  image::VOVIRavadeZer& engine = Host.Engines().Data();
  if (fileId >= 0) {
    if (!failed) return;
    const auto id = static_cast<std::size_t>(fileId);
    Log(27, {QStringLiteral("<#filename>=") + LogValue(QString::fromStdString(engine.FileSourcePath(id))),
             QStringLiteral("<#mediumfilename>=") + LogValue(QString::fromStdU16String(engine.FileLongName(id)))});
    return;
  }
  TProgressView::TFollowUps followUps;
  if (Host.Progress().ProgressWindowExists()) followUps = Host.Progress().FollowUps();
  Host.Progress().ResetTrayIcon();
  // An aborted verification has nothing to report; the progress window logged the abort.
  if (engine.LastError() != image::ErrorAborted) {
    const QStringList counts = {Counted("<#files>", HandedFiles), Counted("<#directories>", HandedFolders)};
    if (failed) {
      Status(10);
      Log(29, counts);
    } else {
      Status(9);
      Log(28, counts);
    }
  }
  EndWithMainWindow();
  SetRunning(TRunning::Nothing);
  FollowUpEnd(followUps, true);
}

}  // namespace velmarond::app
