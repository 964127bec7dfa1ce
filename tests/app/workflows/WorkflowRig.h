#pragma once
// The burn workflows between a test main window and a test progress window: a real main window for
// the compilation, real engines over virtual recorders in folders the test makes, and a progress
// window double that records what it is told, answers its check boxes as the test says and can be
// closed with a confirmed abort as a user would.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/compilation/CompilationController.h"
#include "app/core/DriveEngines.h"
#include "app/core/FormMasterKVZ.h"
#include "app/workflows/BurnWorkflows.h"
#include "app/workflows/WorkflowHost.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualPlatform.h"

namespace velmarond::app::testing {

// Answers every modal window while it lives: confirmations and message boxes, recording their texts.
class ModalAnswerer : public QObject {
 public:
  enum class Answer { Yes, No };
  ModalAnswerer() {
    Timer.setInterval(20);
    connect(&Timer, &QTimer::timeout, this, &ModalAnswerer::Tick);
    Timer.start();
  }
  // Answers to give in order; after them every question gets Yes.
  QList<Answer> Queue;
  QStringList Seen;  // window title, then "|", then the text

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    const Answer answer = Queue.isEmpty() ? Answer::Yes : Queue.takeFirst();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      Seen << box->windowTitle() + QLatin1Char('|') + box->text();
      for (QAbstractButton* button : box->buttons()) {
        const QMessageBox::ButtonRole role = box->buttonRole(button);
        if ((answer == Answer::Yes && (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole)) ||
            (answer == Answer::No && role == QMessageBox::NoRole)) {
          button->click();
          return;
        }
      }
      box->reject();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      QString text;
      for (QLabel* label : dialog->findChildren<QLabel*>()) text += label->text();
      Seen << dialog->windowTitle() + QLatin1Char('|') + text;
      auto* button = dialog->findChild<QPushButton*>(answer == Answer::Yes ? QStringLiteral("ButtonYes") : QStringLiteral("ButtonNo"));
      if (button)
        button->click();
      else if (answer == Answer::Yes)
        dialog->accept();
      else
        dialog->reject();
    }
  }
  QTimer Timer;
};

struct RecorderSpec {
  vrec::MediumKind Medium = vrec::MediumKind::DvdPlusR;
  bool WithMedium = true;
  std::uint32_t SpeedKBps = 0;
  std::vector<std::string> Faults;  // rules as `vrec fault add` takes them
};

class WorkflowRig : public TWorkflowHost, public TProgressView {
 public:
  // `home` is the program folder of the main window; `recorder` the recorder's folder, made here.
  WorkflowRig(const QString& home, const QString& recorder, const RecorderSpec& spec);
  ~WorkflowRig() override;

  TFormMasterKVZ& Window() { return *MainWindow; }
  TBurnWorkflows& Workflows() { return *Flows; }
  // Adds files and folders to the compilation and waits until they are in.
  void Add(const QStringList& paths);
  // Waits until the running operation and its follow-up are over.
  bool WaitUntilIdle(int timeoutMs = 90000);
  // What the progress window does when the user closes it and confirms the abort.
  void UserAborts();

  // What the test double recorded.
  QStringList Lines;     // log lines, as given
  QStringList Statuses;
  QList<TProgressMode> Modes;
  QList<bool> AudioBurning;  // the operation's audio burn mode each time the window was asked for
  int Closed = 0, Shutdowns = 0, Raised = 0, SettingsSaved = 0;
  TFollowUps Boxes;  // the check boxes' states when the window is asked
  std::function<void()> OnFollowUpsAsked;
  bool WindowOpen = false;
  QString Recorder;

  // TWorkflowHost
  TDriveEngines& Engines() override { return *DriveEngines; }
  TSettingsFields& Settings() override { return MainWindow->Settings(); }
  const TLanguages& Languages() const override { return MainWindow->Languages(); }
  TOperationState& Operation() override { return State; }
  TProgressView& Progress() override { return *this; }
  TCompilationController& Compilation() override { return MainWindow->Compilation(); }
  void AddLogMessage(const QString& text, TLineBreak, TTimeStamp) override { Lines << text; }
  void SetStatusText(const QString& text) override { Statuses << text; }
  void ShowAndRaiseMainWindow() override { ++Raised; }
  void ApplyDataSettings() override;
  void ApplyAudioSettings() override;
  QString SelectedDriveDisplayName() const override { return QStringLiteral("V: VIRTUAL VELMAROND VREC"); }
  void SaveSettingsInBackground() override { ++SettingsSaved; }
  void StartShutdownTimer() override { ++Shutdowns; }
  QWidget* DialogParent() override { return MainWindow.get(); }
  TCreatedWavFiles CreatedWavFiles() const override { return MainWindow->CreatedWavFiles(); }

  // TProgressView
  void ShowProgressWindow(TProgressMode mode) override {
    Modes << mode;
    AudioBurning << State.AudioBurnMode;
    WindowOpen = true;
  }
  void CloseProgressWindow() override {
    ++Closed;
    WindowOpen = false;
  }
  bool ProgressWindowExists() const override { return WindowOpen; }
  TFollowUps FollowUps() const override;
  void SetProgressMaximum(qint64 maximum) override { ProgressMaximum = maximum; }
  void SetSpeedMaximum(int) override {}
  void ResetTrayIcon() override {}
  qint64 ProgressMaximum = 0;

 private:
  std::unique_ptr<TFormMasterKVZ> MainWindow;
  std::unique_ptr<TDriveEngines> DriveEngines;
  std::unique_ptr<TBurnWorkflows> Flows;
  TOperationState State;
};

}  // namespace velmarond::app::testing
