#pragma once
// The countdown to switching the computer off after an operation, and the main window's timer that
// opens it. The user can switch off at once or cancel; a refusal by the system is shown, and the
// program then stays open.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QToolButton;

namespace velmarond::app {

class TLanguages;
class TPowerOff;

class TFormShutDown : public QWidget {
  Q_OBJECT
 public:
  static constexpr int CountdownSeconds = 10;

  TFormShutDown(const TLanguages& languages, TPowerOff& powerOff, QWidget& mainWindow);
  int SecondsLeft() const { return Seconds; }
  // One second of the countdown (its timer's tick).
  void TimerShutDownTimer();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ToolButtonShutDownClick();
  void ToolButtonCancelClick();
  void PowerOff();
  void BackToMainWindow();

  const TLanguages& Languages;
  TPowerOff& PowerOffRequest;
  QWidget& MainWindow;
  int Seconds = CountdownSeconds;
  bool Ending = false;
  QTimer TimerShutDown;
  QLabel* LabelSecondsRemaining = nullptr;
  QLabel* LabelShutdownIn = nullptr;
  QLabel* LabelShutdownInSeconds = nullptr;
  QToolButton* ToolButtonShutDown = nullptr;
  QToolButton* ToolButtonCancel = nullptr;
};

// The main window's `TimerShowShutdown`: 300 ms after an operation ended with the shutdown box ticked,
// the main window is hidden and the countdown opens.
class TShutdownStarter : public QObject {
  Q_OBJECT
 public:
  TShutdownStarter(QWidget& mainWindow, const TLanguages& languages, std::unique_ptr<TPowerOff> powerOff,
                   QObject* parent = nullptr);
  ~TShutdownStarter() override;

  void StartShutdownTimer() { TimerShowShutdown.start(); }
  TFormShutDown* Countdown() const { return Form; }

 private:
  void TimerShowShutdownTimer();

  QWidget& MainWindow;
  const TLanguages& Languages;
  std::unique_ptr<TPowerOff> PowerOffRequest;
  QTimer TimerShowShutdown;
  QPointer<TFormShutDown> Form;
};

}  // namespace velmarond::app
