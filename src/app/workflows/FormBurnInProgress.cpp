/*
 * Shows a burn, erase, verification or image build: a log view, gauges and labels, option check
 * boxes and an abort button. A timer polls the data engine, or the cue writer while burning audio,
 * through Ticker every TickMs. It then applies the returned effects (log lines, status text, tray
 * icon, a new interval) and renders Ticker.Display into the widgets. SetMode sets the texts and
 * visible panels for the current mode and starts the timer. The check boxes write into the
 * settings on click and are read back through FollowUps. A close by the user goes through
 * ConfirmAbort, which stops the matching engine; CloseWithoutAsking and a write failure close
 * without a question; an accepted close emits Finished and deletes the window.
 */
#include "app/workflows/FormBurnInProgress.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/core/DriveEngines.h"
#include "app/core/Languages.h"
#include "app/core/Settings.h"
#include "app/workflows/TrayProgressIcon.h"

namespace velmarond::app {
namespace {

// The poll interval set at construction and at each SetMode; a tick's effects may replace it.
constexpr int TickMs = 333;
constexpr int WindowWidth = 560;
constexpr int WindowHeight = 550;

// A bar of fixed 15 px height in the given chunk colour; only the speed gauge is made with a
// visible caption.
QProgressBar* MakeGauge(const char* name, const char* colour, bool withCaption) {
  auto* gauge = new QProgressBar;
  gauge->setObjectName(QLatin1String(name));
  gauge->setTextVisible(withCaption);
  gauge->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #8a8a8a; background: white; min-height: 15px;"
                                      " max-height: 15px; text-align: center; color: black; }"
                                      " QProgressBar::chunk { background-color: %1; }")
                           .arg(QLatin1String(colour)));
  return gauge;
}

// Large ranges are scaled into the bar's int range; a maximum of 0 shows an empty bar, not the bar's
// busy animation.
void ApplyGauge(QProgressBar* gauge, const TGauge& state) {
  if (state.Maximum <= 0) {
    gauge->setRange(0, 1);
    gauge->setValue(0);
    return;
  }
  // Example: Maximum 1000 gives scale 1 and range 0..1000. Maximum 5,000,000,000 gives
  // 5,000,000,000 / 2,147,483,647 = 2, so scale 3 and range 0..1,666,666,666. The value is clamped
  // to 0..Maximum first, so an overshoot shows a full bar and a negative value shows an empty one.
  const qint64 scale = state.Maximum / std::numeric_limits<int>::max() + 1;
  gauge->setRange(0, static_cast<int>(state.Maximum / scale));
  gauge->setValue(static_cast<int>(std::clamp<qint64>(state.Value, 0, state.Maximum) / scale));
}

// The child at stretchIndex takes the row's spare width; the others keep their size hint.
QWidget* MakePanel(const char* name, std::initializer_list<QWidget*> children, int stretchIndex = -1) {
  auto* panel = new QWidget;
  panel->setObjectName(QLatin1String(name));
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(8, 2, 8, 2);
  int index = 0;
  for (QWidget* child : children) layout->addWidget(child, index++ == stretchIndex ? 1 : 0);
  // A lone check box keeps its own width: the empty rest of the row does not tick it.
  if (stretchIndex < 0) layout->addStretch();
  return panel;
}

QLabel* MakeLabel(const char* name) {
  auto* label = new QLabel;
  label->setObjectName(QLatin1String(name));
  return label;
}

}  // namespace

// Clock starts here, so every elapsed time the ticker gets counts from the window's creation.
// WA_DeleteOnClose means the object is gone after an accepted close.
TFormBurnInProgress::TFormBurnInProgress(TProgressWindowLinks& links, TTrayProgressIcon& tray)
    : Links(links), Tray(tray), Ticker(links.Languages, 0) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The main window is hidden meanwhile; closing this window must not end the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowIcon(QApplication::windowIcon());
  Clock.start();
  BuildWindow();
  TimerProgress.setInterval(TickMs);
  connect(&TimerProgress, &QTimer::timeout, this, &TFormBurnInProgress::TimerProgressTimer);
  CheckBoxVerifyData->setChecked(Links.Settings.VerifyAfterWrite);
  CheckBoxDriveEjectAfterWrite->setChecked(Links.Settings.EjectAfterWrite);
  PlaceWindow();
}

TFormBurnInProgress::~TFormBurnInProgress() = default;

QString TFormBurnInProgress::Text(int section, int number) const { return Links.Languages.GetLanguageText(section, number); }

void TFormBurnInProgress::BuildWindow() {
  EmbeddedWBMemoLog = new QTextBrowser;
  EmbeddedWBMemoLog->setObjectName(QStringLiteral("EmbeddedWBMemoLog"));
  EmbeddedWBMemoLog->setOpenLinks(false);
  // The browser itself follows no link; a clicked link goes to the desktop's handler.
  connect(EmbeddedWBMemoLog, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { QDesktopServices::openUrl(url); });

  LabelProgress = MakeLabel("LabelProgress");
  GaugeProgress = MakeGauge("GaugeProgress", "red", false);
  LabelDriveBuffer = MakeLabel("LabelDriveBuffer");
  GaugeDriveBuffer = MakeGauge("GaugeDriveBuffer", "lime", false);
  LabelSoftwareBuffer = MakeLabel("LabelSoftwareBuffer");
  GaugeSoftwareBuffer = MakeGauge("GaugeSoftwareBuffer", "blue", false);
  LabelWriteSpeed = MakeLabel("LabelWriteSpeed");
  GaugeWriteSpeed = MakeGauge("GaugeWriteSpeed", "aqua", true);
  LabelWriteSpeedValue = MakeLabel("LabelWriteSpeedValue");
  // Sized for the widest expected speed text, so the row does not shift as the digits change.
  LabelWriteSpeedValue->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000/00000 KB/sec")));
  LabelTimeElapsed = MakeLabel("LabelTimeElapsed");
  LabelTimeElapsedValue = MakeLabel("LabelTimeElapsedValue");
  LabelTimeRemaining = MakeLabel("LabelTimeRemaining");
  LabelTimeRemainingValue = MakeLabel("LabelTimeRemainingValue");
  LabelMBWritten = MakeLabel("LabelMBWritten");
  LabelMBWrittenValue = MakeLabel("LabelMBWrittenValue");
  LabelDataTrack = MakeLabel("LabelDataTrack");
  LabelDataTrackName = MakeLabel("LabelDataTrackName");
  // Plain text keeps a file name from being read as markup. The Ignored policy lets a long name be
  // cut at the label's width instead of widening the window.
  LabelDataTrackName->setTextFormat(Qt::PlainText);
  LabelDataTrackName->setMinimumWidth(40);
  LabelDataTrackName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  CheckBoxVerifyData = new QCheckBox;
  CheckBoxVerifyData->setObjectName(QStringLiteral("CheckBoxVerifyData"));
  CheckBoxDriveEjectAfterWrite = new QCheckBox;
  CheckBoxDriveEjectAfterWrite->setObjectName(QStringLiteral("CheckBoxDriveEjectAfterWrite"));
  CheckBoxShutdownAfterFinish = new QCheckBox;
  CheckBoxShutdownAfterFinish->setObjectName(QStringLiteral("CheckBoxShutdownAfterFinish"));
  ButtonAbort = new QPushButton;
  ButtonAbort->setObjectName(QStringLiteral("ButtonAbort"));
  // Tied to clicked, not toggled, so the setChecked calls in the constructor and SetMode never
  // write back into the settings.
  connect(CheckBoxVerifyData, &QCheckBox::clicked, this, [this](bool on) { Links.Settings.VerifyAfterWrite = on; });
  connect(CheckBoxDriveEjectAfterWrite, &QCheckBox::clicked, this, [this](bool on) { Links.Settings.EjectAfterWrite = on; });
  // The button only asks for a close; the abort question is asked in closeEvent.
  connect(ButtonAbort, &QPushButton::clicked, this, &QWidget::close);

  PanelProgress = MakePanel("PanelProgress", {LabelProgress, GaugeProgress}, 1);
  PanelDriveBuffer = MakePanel("PanelDriveBuffer", {LabelDriveBuffer, GaugeDriveBuffer}, 1);
  PanelSoftwareBuffer = MakePanel("PanelSoftwareBuffer", {LabelSoftwareBuffer, GaugeSoftwareBuffer}, 1);
  PanelWriteSpeed = MakePanel("PanelWriteSpeed", {LabelWriteSpeed, GaugeWriteSpeed, LabelWriteSpeedValue}, 1);
  PanelTime = MakePanel("PanelTime", {LabelTimeElapsed, LabelTimeElapsedValue, LabelTimeRemaining, LabelTimeRemainingValue}, 1);
  // A 24 px gap at layout index 2, between the elapsed value and the remaining label.
  static_cast<QHBoxLayout*>(PanelTime->layout())->insertSpacing(2, 24);
  PanelMBWritten = MakePanel("PanelMBWritten", {LabelMBWritten, LabelMBWrittenValue}, 1);
  PanelDataTrack = MakePanel("PanelDataTrack", {LabelDataTrack, LabelDataTrackName}, 1);
  PanelVerifyData = MakePanel("PanelVerifyData", {CheckBoxVerifyData});
  PanelDriveEjectAfterWrite = MakePanel("PanelDriveEjectAfterWrite", {CheckBoxDriveEjectAfterWrite});
  PanelShutdownAfterFinish = MakePanel("PanelShutdownAfterFinish", {CheckBoxShutdownAfterFinish});
  PanelAbort = MakePanel("PanelAbort", {ButtonAbort});
  // The leading stretch pushes the abort button to the right edge.
  static_cast<QHBoxLayout*>(PanelAbort->layout())->insertStretch(0);
  static_cast<QHBoxLayout*>(PanelAbort->layout())->setContentsMargins(8, 6, 8, 8);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  // The log takes all height left over by the fixed-height panels.
  layout->addWidget(EmbeddedWBMemoLog, 1);
  for (QWidget* panel : {PanelProgress, PanelDriveBuffer, PanelSoftwareBuffer, PanelWriteSpeed, PanelTime,
                         PanelMBWritten, PanelDataTrack, PanelVerifyData, PanelDriveEjectAfterWrite,
                         PanelShutdownAfterFinish, PanelAbort})
    layout->addWidget(panel);
  resize(WindowWidth, WindowHeight);
}

void TFormBurnInProgress::PlaceWindow() {
  const TSettingsFields& s = Links.Settings;
  // Either coordinate at NoSavedProgressPosition means no saved place, and the window keeps its
  // default position.
  if (s.ProgressTop == NoSavedProgressPosition || s.ProgressLeft == NoSavedProgressPosition) return;
  // A place saved on a monitor that is gone is not used.
  if (QGuiApplication::screenAt(QPoint(s.ProgressLeft + 60, s.ProgressTop + 20)) == nullptr) return;
  move(s.ProgressLeft, s.ProgressTop);
}

// Runs on every close attempt, including those later refused.
void TFormBurnInProgress::SavePosition() {
  Links.Settings.ProgressTop = pos().y();
  Links.Settings.ProgressLeft = pos().x();
}

// Audio gets a different layout while AudioBurnMode is set. Ticker restarts from the current
// clock, so elapsed and remaining times count per mode.
void TFormBurnInProgress::SetMode(TProgressMode mode) {
  CurrentMode = mode;
  const bool audioBurning = mode == TProgressMode::Audio && Links.Operation.AudioBurnMode;
  const TModeLayout layout = LayoutOf(mode, audioBurning);
  Ticker.Reset(Clock.elapsed());
  setWindowTitle(Text(12, layout.Caption));
  ButtonAbort->setText(Text(12, layout.AbortButton));
  LabelDataTrack->setText(layout.TrackLabel ? Text(12, layout.TrackLabel) : QString());
  LabelMBWritten->setText(Text(12, layout.MBLabel));
  LabelWriteSpeed->setText(Text(12, layout.SpeedLabel));
  LabelDriveBuffer->setText(Text(12, 1));
  LabelSoftwareBuffer->setText(Text(12, 2));
  LabelTimeElapsed->setText(Text(12, 31));
  LabelTimeRemaining->setText(Text(12, 32));
  CheckBoxVerifyData->setText(Text(12, 4));
  CheckBoxDriveEjectAfterWrite->setText(Text(12, 40));
  CheckBoxShutdownAfterFinish->setText(Text(12, 39));

  CheckBoxDriveEjectAfterWrite->setChecked(Links.Settings.EjectAfterWrite);
  CheckBoxVerifyData->setChecked(Links.Settings.VerifyAfterWrite);
  // Verification is offered only for a data burn, and eject is offered for every mode except an
  // image build. The boxes are first reloaded from the settings.
  CheckBoxVerifyData->setEnabled(mode == TProgressMode::DataBurn);
  CheckBoxDriveEjectAfterWrite->setEnabled(mode != TProgressMode::ImageBuild);

  // The progress, time, shutdown and abort panels are always shown; these follow the mode's panel
  // flags.
  const std::pair<QWidget*, TPanel> optionalPanels[] = {
      {PanelDriveBuffer, TPanel::DriveBuffer}, {PanelSoftwareBuffer, TPanel::SoftwareBuffer},
      {PanelWriteSpeed, TPanel::Speed},        {PanelMBWritten, TPanel::MBWritten},
      {PanelDataTrack, TPanel::Track},         {PanelVerifyData, TPanel::Verify},
      {PanelDriveEjectAfterWrite, TPanel::Eject}};
  for (const auto& [panel, flag] : optionalPanels) panel->setVisible(layout.Panels.testFlag(flag));

  // The left column as wide as its widest text, so the gauges line up.
  QLabel* column[] = {LabelProgress, LabelDriveBuffer, LabelSoftwareBuffer, LabelWriteSpeed, LabelTimeElapsed,
                      LabelMBWritten, LabelDataTrack};
  int width = 0;
  for (QLabel* label : column) width = std::max(width, label->fontMetrics().horizontalAdvance(label->text()));
  for (const QString& text : {Text(12, 47), Text(12, 48), Text(12, 49), Text(12, 50), Text(12, 51), Text(12, 52)})
    width = std::max(width, LabelProgress->fontMetrics().horizontalAdvance(text));
  for (QLabel* label : column) label->setFixedWidth(width + 12);

  // The timer restarts with the base interval, and the first render happens at once rather than
  // after a tick.
  TimerProgress.setInterval(TickMs);
  TimerProgress.start();
  Render();
}

void TFormBurnInProgress::AddLogFragment(const QString& text, TLineBreak lineBreak, TTimeStamp timeStamp) {
  Log.AddLogMessage(text, lineBreak, timeStamp);
}

void TFormBurnInProgress::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Fragments that came before the first show are written now.
  if (!Log.ViewAttached()) Log.AttachView(EmbeddedWBMemoLog);
}

// Order: verify, eject, shutdown.
TProgressView::TFollowUps TFormBurnInProgress::FollowUps() const {
  return {CheckBoxVerifyData->isChecked(), CheckBoxDriveEjectAfterWrite->isChecked(),
          CheckBoxShutdownAfterFinish->isChecked()};
}

void TFormBurnInProgress::SetProgressMaximum(qint64 maximum) {
  Ticker.SetProgressMaximum(maximum);
  Render();
}

void TFormBurnInProgress::SetSpeedMaximum(int kilobytesPerSecond) {
  Ticker.SetSpeedMaximum(kilobytesPerSecond);
  Render();
}

// Writes straight into the display, bypassing the ticker's maximum. The caption replaces the
// window title until the next SetMode.
void TFormBurnInProgress::ShowAddingProgress(const QString& caption, int value, int maximum) {
  setWindowTitle(caption);
  Ticker.Display.Progress = {maximum, value};
  Render();
}

// During an audio burn or conversion the data engine is not read, and the cue writer is read only
// during an audio burn. The tray percentage is capped at 99.
void TFormBurnInProgress::TimerProgressTimer() {
  TOperationState& operation = Links.Operation;
  const bool audio = operation.AudioBurnMode || operation.AudioConversionMode;
  const TDataEngineReading data = audio ? TDataEngineReading{} : ReadDataEngine(Links.Engines.Data());
  const TCueWriterReading writer = operation.AudioBurnMode ? ReadCueWriter(Links.Engines.Audio()) : TCueWriterReading{};
  const TTickEffects effects = Ticker.Tick(operation, data, writer, Clock.elapsed());
  if (effects.TimerIntervalMs != 0) TimerProgress.setInterval(effects.TimerIntervalMs);
  for (const QString& line : effects.LogLines) Links.AddLogMessage(line);
  if (!effects.StatusText.isEmpty()) Links.SetStatusText(effects.StatusText);
  if (effects.Tray == TTrayChange::Alternate) Tray.Alternate(std::min(effects.Percent, 99), effects.TrayColour);
  if (effects.Tray == TTrayChange::Reset) Tray.Reset();
  Render();
  // ClosingWithoutAsking lets closeEvent accept this close without the abort question.
  if (effects.WriteFailed) {
    TimerProgress.stop();
    ClosingWithoutAsking = true;
    // Reading the error clears it; the write-done follow-up then reports what is left.
    const QString error = QString::fromStdString(Links.Engines.Data().LastErrorText());
    Links.AddLogMessage(Links.Languages.GetLanguageTextWith(42, 0, {QStringLiteral("<#error>=") + LogValue(error)}));
    close();
  }
}

// Only copies Ticker.Display into the widgets; no state changes here.
void TFormBurnInProgress::Render() {
  const TProgressDisplay& d = Ticker.Display;
  LabelProgress->setText(d.ProgressLabel);
  ApplyGauge(GaugeProgress, d.Progress);
  ApplyGauge(GaugeDriveBuffer, d.DriveBuffer);
  ApplyGauge(GaugeSoftwareBuffer, d.SoftwareBuffer);
  ApplyGauge(GaugeWriteSpeed, d.Speed);
  GaugeWriteSpeed->setFormat(d.SpeedCaption);
  LabelWriteSpeedValue->setText(d.SpeedText);
  LabelMBWrittenValue->setText(d.MBText);
  LabelDataTrackName->setText(d.TrackName);
  LabelDataTrackName->setToolTip(d.TrackHint);
  LabelTimeElapsedValue->setText(d.Elapsed);
  LabelTimeRemainingValue->setText(d.Remaining);
}

// Gauges and times are blanked before the window goes. When ConfirmAbort's box is open, its exec
// returns and ConfirmAbort sees ClosingWithoutAsking, so the close event that opened the question
// is accepted.
void TFormBurnInProgress::CloseWithoutAsking() {
  Ticker.Display.Progress.Value = Ticker.Display.DriveBuffer.Value = Ticker.Display.SoftwareBuffer.Value = 0;
  Ticker.Display.Elapsed.clear();
  Ticker.Display.Remaining.clear();
  Render();
  ClosingWithoutAsking = true;
  TimerProgress.stop();
  // A question that is open is answered by the end of the operation: its closing goes on from there.
  if (Question) {
    Question->done(QMessageBox::No);
    return;
  }
  close();
}

// Question points at the open box while exec runs, which lets closeEvent ignore repeated closes
// and CloseWithoutAsking answer it. No is the default button. A close forced meanwhile returns
// true without logging, without stopping an engine and without UserAborted.
bool TFormBurnInProgress::ConfirmAbort() {
  const TAbortQuestion question = AbortQuestionFor(Links.Operation, Links.Engines.Data().EngineStatus());
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), Text(12, question.Question),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  Question = &box;
  const int answer = box.exec();
  Question = nullptr;
  if (ClosingWithoutAsking) return true;
  if (answer != QMessageBox::Yes) return false;
  Links.AddLogMessage(Text(11, question.LogLine));
  switch (question.Action) {
    case TAbortAction::CueWriter: Links.Engines.Audio().Abort = true; break;
    case TAbortAction::Conversion: Links.Operation.ConversionAbortRequest = true; break;
    case TAbortAction::DataEngine: Links.Engines.Data().Abort(); break;
  }
  UserAborted = true;
  return true;
}

// The position is saved even for a refused close. A close is refused while a question is open or
// when the user declines. Finished reports UserAbort only after a confirmed abort.
void TFormBurnInProgress::closeEvent(QCloseEvent* event) {
  SavePosition();
  if (!ClosingWithoutAsking && (Question || !ConfirmAbort())) {
    event->ignore();
    return;
  }
  TimerProgress.stop();
  event->accept();
  emit Finished(UserAborted ? TProgressClose::UserAbort : TProgressClose::WithoutAsking);
}

}  // namespace velmarond::app
