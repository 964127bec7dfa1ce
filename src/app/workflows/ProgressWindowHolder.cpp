/*
 * Keeps at most one burn progress window: ShowProgressWindow creates it on first use, connects its
 * Finished signal back here and sets its mode, while CloseProgressWindow and Finished drop the
 * pointer again. Form is a QPointer, so it also reads null once the window is destroyed elsewhere,
 * and each forwarding method does nothing then. The tray icon wrapper is built once and handed to
 * each window the holder creates.
 */
#include "app/workflows/ProgressWindowHolder.h"

#include <QApplication>

namespace velmarond::app {

TProgressWindowHolder::TProgressWindowHolder(TProgressWindowLinks links, QObject* parent)
    : QObject(parent), Links(std::move(links)), Tray(Links.TrayIcon, QApplication::windowIcon()) {}

// data() is null when the window is already gone, and deleting null does nothing.
TProgressWindowHolder::~TProgressWindowHolder() { delete Form.data(); }

void TProgressWindowHolder::ShowProgressWindow(TProgressMode mode) {
  if (!Form) {
    Form = new TFormBurnInProgress(Links, Tray);
    TFormBurnInProgress* window = Form;
    // The lambda keeps the window's own pointer, so WindowFinished can tell the current window
    // from one the holder has already let go.
    connect(window, &TFormBurnInProgress::Finished, this,
            [this, window](TProgressClose how) { WindowFinished(window, how); });
  }
  Form->SetMode(mode);
  Links.MainWindow.hide();
  Form->show();
  Form->raise();
  Form->activateWindow();
}

void TProgressWindowHolder::CloseProgressWindow() {
  if (TFormBurnInProgress* window = Form) {
    // Cleared before closing, so a Finished signal raised by this close no longer matches Form and
    // changes nothing.
    Form = nullptr;
    window->CloseWithoutAsking();
  }
  Tray.Reset();
  ShowAndRaiseMainWindow();
}

void TProgressWindowHolder::WindowFinished(TFormBurnInProgress* window, TProgressClose how) {
  if (Form == window) Form = nullptr;
  // Other ways of closing leave the main window to the caller, as CloseProgressWindow shows it
  // itself.
  if (how == TProgressClose::UserAbort) ShowAndRaiseMainWindow();
}

void TProgressWindowHolder::ShowAndRaiseMainWindow() {
  QWidget& main = Links.MainWindow;
  if (main.isMinimized()) main.showNormal();
  main.show();
  main.raise();
  main.activateWindow();
}

TProgressView::TFollowUps TProgressWindowHolder::FollowUps() const { return Form ? Form->FollowUps() : TFollowUps{}; }

void TProgressWindowHolder::SetProgressMaximum(qint64 maximum) {
  if (Form) Form->SetProgressMaximum(maximum);
}

void TProgressWindowHolder::SetSpeedMaximum(int kilobytesPerSecond) {
  if (Form) Form->SetSpeedMaximum(kilobytesPerSecond);
}

void TProgressWindowHolder::AddLogMessage(const QString& text, TLineBreak lineBreak, TTimeStamp timeStamp) {
  if (Form) Form->AddLogFragment(text, lineBreak, timeStamp);
}

void TProgressWindowHolder::ShowAddingProgress(const QString& caption, int value, int maximum) {
  if (Form) Form->ShowAddingProgress(caption, value, maximum);
}

}  // namespace velmarond::app
