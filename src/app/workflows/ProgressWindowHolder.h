#pragma once
// The main window's hold on the burn progress window: at most one window, created when an operation
// starts and forgotten when it closes; the main window is hidden while it shows. The main window
// owns one holder for the whole run and hands every log line to it.

#include <QObject>
#include <QPointer>

#include "app/workflows/FormBurnInProgress.h"
#include "app/workflows/TrayProgressIcon.h"
#include "app/workflows/WorkflowHost.h"

namespace velmarond::app {

class TProgressWindowHolder : public QObject, public TProgressView {
  Q_OBJECT
 public:
  explicit TProgressWindowHolder(TProgressWindowLinks links, QObject* parent = nullptr);
  ~TProgressWindowHolder() override;

  // TProgressView
  void ShowProgressWindow(TProgressMode mode) override;
  void CloseProgressWindow() override;
  bool ProgressWindowExists() const override { return !Form.isNull(); }
  TFollowUps FollowUps() const override;
  void SetProgressMaximum(qint64 maximum) override;
  void SetSpeedMaximum(int kilobytesPerSecond) override;
  void ResetTrayIcon() override { Tray.Reset(); }

  // Every fragment of the main window's log, with its flags; shown when a window is open.
  void AddLogMessage(const QString& text, TLineBreak lineBreak, TTimeStamp timeStamp);
  // While the compilation is handed over into the window (the adding bracket).
  void ShowAddingProgress(const QString& caption, int value, int maximum);
  TFormBurnInProgress* Window() const { return Form; }

 private:
  void WindowFinished(TFormBurnInProgress* window, TProgressClose how);
  void ShowAndRaiseMainWindow();

  TProgressWindowLinks Links;
  TTrayProgressIcon Tray;
  QPointer<TFormBurnInProgress> Form;
};

}  // namespace velmarond::app
