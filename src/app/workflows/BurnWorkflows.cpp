// What the workflows share: the engines' events, the refusal of a second operation, texts, questions,
// the disc checks, eject and load.

#include "app/workflows/BurnWorkflows.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cmath>

#include "app/compilation/DiscSpace.h"
#include "app/core/DriveEngines.h"
#include "app/core/Languages.h"
#include "app/core/Settings.h"
#include "app/dialogs/FormWarning.h"
#include "app/workflows/FormSelectBurnMode.h"
#include "app/workflows/WorkflowTexts.h"
#include "audio/AudioDecoder.h"

namespace velmarond::app {

// The three done timers are zero-interval one-shots; the conversion timer repeats every 100 ms.
TBurnWorkflows::TBurnWorkflows(TWorkflowHost& host, QObject* parent) : QObject(parent), Host(host) {
  // The engines post their done events after their threads have let go of the drive, and every next
  // operation joins those threads first: the follow-ups need no pause of their own, and one would
  // only add to every operation's time. They still run from the event loop, never inside the event.
  for (QTimer* timer : {&TimerWriteDone, &TimerEraseDone, &TimerCueWriteDone}) {
    timer->setSingleShot(true);
    timer->setInterval(0);
  }
  TimerConversion.setInterval(100);
  // Default ISO chooser: a save dialog accepts any name, an open dialog only an existing file,
  // with ".iso" added when no suffix is typed.
  ChooseIsoFile = [this](TIsoDialog dialog, const QString& title) {
    const QString filter = QStringLiteral("ISO Files (*.iso)");
    QFileDialog chooser(Host.DialogParent(), title, QString(), filter);
    chooser.setDefaultSuffix(QStringLiteral("iso"));
    chooser.setAcceptMode(dialog == TIsoDialog::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    chooser.setFileMode(dialog == TIsoDialog::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A cancelled dialog, or one with nothing selected, gives an empty path.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return QString();
    return chooser.selectedFiles().constFirst();
  };
  connect(&TimerWriteDone, &QTimer::timeout, this, &TBurnWorkflows::TimerWriteDoneTimer);
  connect(&TimerEraseDone, &QTimer::timeout, this, &TBurnWorkflows::TimerEraseDoneTimer);
  connect(&TimerCueWriteDone, &QTimer::timeout, this, &TBurnWorkflows::TimerCueWriteDoneTimer);
  connect(&TimerConversion, &QTimer::timeout, this, &TBurnWorkflows::ConversionTick);

  // The engines post their events to the window's thread; each handler only records the outcome and
  // arms its timer.
  image::VOVIRavadeZer& data = Host.Engines().Data();
  // Write and verify results go to their handlers; an erase result is recorded here and its
  // follow-up runs from TimerEraseDone.
  data.OnWriteDone = [this](image::VOVIRavadeZer&, std::uint8_t, bool failed) { WriteDone(failed); };
  data.OnEraseDone = [this](image::VOVIRavadeZer&, std::uint8_t, bool failed) {
    LastEraseFailed = failed;
    TimerEraseDone.start();
  };
  data.OnVerifyDone = [this](image::VOVIRavadeZer&, std::uint8_t, int fileId, bool failed) { VerifyDone(fileId, failed); };
  Host.Engines().Audio().OnWriteDone = [this](audio::TCueBurner&, const std::string& error) {
    CueWriteDone(QString::fromStdString(error));
  };
}

// The callbacks are cleared first so that no engine event reaches this object while it is
// destroyed.
TBurnWorkflows::~TBurnWorkflows() {
  image::VOVIRavadeZer& data = Host.Engines().Data();
  data.OnWriteDone = nullptr;
  data.OnEraseDone = nullptr;
  data.OnVerifyDone = nullptr;
  Host.Engines().Audio().OnWriteDone = nullptr;
  Conversion.reset();  // aborts and joins a running conversion; its posted event finds nobody
  DeleteOwnWavFiles();
}

// Busy means an operation of this object is running or either engine still reports work, which
// covers the gap between an engine's end and its handled done event.
bool TBurnWorkflows::RefuseWhileBusy() {
  const bool engineBusy = Host.Engines().Data().Busy() || Host.Engines().Audio().Busy();
  if (!IsBusy() && !engineBusy) return false;
  LogOwn(OwnTextOperationRunning);
  return true;
}

// BusyChanged fires only when busy actually changes; DiscChanged fires on every switch to Nothing,
// even from Nothing.
void TBurnWorkflows::SetRunning(TRunning running) {
  const bool wasBusy = IsBusy();
  Running = running;
  if (wasBusy != IsBusy()) emit BusyChanged(IsBusy());
  if (!IsBusy()) emit DiscChanged();
}

// Log uses section 11, Status section 10 and the questions section 17; placeholders are
// "<#name>=value" strings.
QString TBurnWorkflows::Text(int section, int number, const QStringList& placeholders) const {
  return Host.Languages().GetLanguageTextWith(section, number, placeholders);
}

void TBurnWorkflows::Log(int number, const QStringList& placeholders) { Host.AddLogMessage(Text(11, number, placeholders)); }
void TBurnWorkflows::LogOwn(int number, const QStringList& placeholders) {
  Host.AddLogMessage(Text(OwnTextSection, number, placeholders));
}
void TBurnWorkflows::Status(int number, const QStringList& placeholders) { Host.SetStatusText(Text(10, number, placeholders)); }

// A suppressed confirmation counts as yes without asking; after a question, the box's
// don't-show-again tick is stored whether the answer was yes or no.
bool TBurnWorkflows::Confirm(TConfirmationFlags& flags, int caption, int message, const QStringList& placeholders) {
  if (flags.Suppressed) return true;
  const TConfirmationAnswer answer = AskConfirmation(Host.Languages(), Text(17, caption), Text(17, message, placeholders),
                                                     flags.DontShowDefault, Host.DialogParent());
  flags.Suppressed = answer.DontShowAgain;
  flags.Answer = answer.Yes;
  return answer.Yes;
}

// Closing the box without pressing a button counts as no.
bool TBurnWorkflows::AskYesNo(const QString& message) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), message, QMessageBox::NoButton,
                  Host.DialogParent());
  QPushButton* yes = box.addButton(Text(17, 0), QMessageBox::YesRole);
  box.addButton(Text(17, 1), QMessageBox::NoRole);
  box.exec();
  return box.clickedButton() == yes;
}

void TBurnWorkflows::ShowMessage(const QString& message) {
  QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), message, QMessageBox::Ok,
                  Host.DialogParent());
  box.exec();
}

// Ready only when the unit answers and the drive reports a non-zero maximum write speed.
bool TBurnWorkflows::DiscReady() {
  image::VOVIRavadeZer& engine = Host.Engines().Data();
  engine.TestUnitReady();  // the first answer may be a unit attention
  if (!engine.TestUnitReady()) return false;
  // A drive reports its write speeds only once it has taken in the disc.
  for (int round = 0; round < 11 && engine.DrivePageMaxWriteSpeed() == 0; ++round) {
    engine.Drive().RefreshCapabilities();
    if (engine.DrivePageMaxWriteSpeed() != 0) break;
    engine.TestUnitReady();
    QThread::msleep(10);
  }
  return engine.DrivePageMaxWriteSpeed() != 0;
}

// One attempt to close the tray before the user is told that no disc is there.
bool TBurnWorkflows::EnsureDiscPresent() {
  if (DiscReady()) return true;
  LoadMedium(TWithLog::No);
  if (DiscReady()) return true;
  Host.ShowAndRaiseMainWindow();
  ShowMessage(Text(11, 66));
  return false;
}

void TBurnWorkflows::EjectMedium(TWithLog withLog) {
  image::VOVIRavadeZer& engine = Host.Engines().Data();
  // The drive cache is flushed before the tray opens; the eject is logged as 20 or 21 only when
  // asked.
  engine.FlushDriveCache();
  const bool ejected = engine.EjectDisc(false);
  if (withLog == TWithLog::Yes) Log(ejected ? 20 : 21);
}

void TBurnWorkflows::LoadMedium(TWithLog withLog) {
  const bool loaded = Host.Engines().Data().LoadDisc(false);
  // Only a successful load is logged.
  if (withLog == TWithLog::Yes && loaded) Log(22);
}

void TBurnWorkflows::Eject() {
  if (RefuseWhileBusy()) return;
  EjectMedium(TWithLog::Yes);
  emit DiscChanged();
}

void TBurnWorkflows::Load() {
  if (RefuseWhileBusy()) return;
  LoadMedium(TWithLog::Yes);
  emit DiscChanged();
}

// The current write speed in KB/s is divided by the base speed of the current medium type and
// rounded to whole multiples.
QString TBurnWorkflows::SpeedText() const {
  const TOperationState& state = Host.Operation();
  return QString::number(std::lround(state.CurrentWriteSpeedKBs / SpeedBase(state.CurrentMediaType)));
}

QString TBurnWorkflows::MediumText() const { return MediumName(Host.Operation().CurrentMediaType); }

void TBurnWorkflows::EndWithMainWindow() {
  if (Host.Progress().ProgressWindowExists()) Host.Progress().CloseProgressWindow();
  Host.Progress().ResetTrayIcon();
  Host.ShowAndRaiseMainWindow();
}

// The end of a successful operation: eject and shutdown as the progress window's boxes said.
void TBurnWorkflows::FollowUpEnd(const TProgressView::TFollowUps& followUps, bool eject) {
  // The caller decides with eject whether the box's eject applies at all.
  if (eject && followUps.Eject) EjectMedium(TWithLog::No);
  if (followUps.Shutdown) Host.StartShutdownTimer();
}

void TBurnWorkflows::ChooseBurnMode() {
  // A visible chooser is raised instead of opening a second one; once it is gone the QPointer is
  // null and a new one is made.
  if (BurnModeChooser && BurnModeChooser->isVisible()) {
    BurnModeChooser->raise();
    return;
  }
  BurnModeChooser = new TFormSelectBurnMode(Host.Languages());
  connect(BurnModeChooser, &TFormSelectBurnMode::DataChosen, this, [this] { StartDataBurn(TDataTarget::Disc); });
  connect(BurnModeChooser, &TFormSelectBurnMode::AudioChosen, this, &TBurnWorkflows::StartAudioBurn);
  connect(BurnModeChooser, &TFormSelectBurnMode::Cancelled, this, [this] { Host.ShowAndRaiseMainWindow(); });
  BurnModeChooser->ShowOnTop();
}

}  // namespace velmarond::app
