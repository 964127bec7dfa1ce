/*
 * Shows an always-on-top countdown that switches the computer off through a TPowerOff request, and
 * the delayed starter that opens it. Each way out (the countdown reaching zero, either button, or
 * a close by the window manager) stops the timer and sets Ending, which lets closeEvent tell a
 * deliberate end from a cancel. A refused request shows the system's reason and brings the main
 * window back. A granted one closes the countdown and then the main window. TShutdownStarter owns
 * the request object and opens a new countdown only when none exists.
 */
#include "app/workflows/FormShutDown.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/Languages.h"
#include "app/workflows/PowerOff.h"

namespace velmarond::app {
namespace {

// The wait between StartShutdownTimer and the countdown appearing.
constexpr int ShowDelayMs = 300;

// The button is made without a parent; adding it to the toolbar below gives it one.
QToolButton* MakeButton(const char* name, const QIcon& icon) {
  auto* button = new QToolButton;
  button->setObjectName(QLatin1String(name));
  button->setIcon(icon);
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

TFormShutDown::TFormShutDown(const TLanguages& languages, TPowerOff& powerOff, QWidget& mainWindow)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint),
      Languages(languages), PowerOffRequest(powerOff), MainWindow(mainWindow) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Closing the countdown does not count toward quitting when the last window closes; the program
  // ends only through the main window.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowIcon(QApplication::windowIcon());
  setWindowTitle(languages.GetLanguageText(13, 0));

  LabelSecondsRemaining = new QLabel(QString::number(Seconds));
  LabelSecondsRemaining->setObjectName(QStringLiteral("LabelSecondsRemaining"));
  QFont big = LabelSecondsRemaining->font();
  big.setPointSize(36);
  big.setBold(true);
  LabelSecondsRemaining->setFont(big);
  LabelSecondsRemaining->setStyleSheet(QStringLiteral("color: red;"));
  LabelSecondsRemaining->setAlignment(Qt::AlignCenter);
  // Two digits plus a margin, so the label keeps one width while the number falls from 10 to 0.
  LabelSecondsRemaining->setMinimumWidth(LabelSecondsRemaining->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 8);
  LabelShutdownIn = new QLabel(languages.GetLanguageText(13, 1));
  LabelShutdownIn->setObjectName(QStringLiteral("LabelShutdownIn"));
  LabelShutdownInSeconds = new QLabel(languages.GetLanguageText(13, 2));
  LabelShutdownInSeconds->setObjectName(QStringLiteral("LabelShutdownInSeconds"));

  ToolButtonShutDown = MakeButton("ToolButtonShutDown", QIcon::fromTheme(QStringLiteral("system-shutdown"),
                                                                         style()->standardIcon(QStyle::SP_BrowserStop)));
  ToolButtonShutDown->setText(languages.GetLanguageText(13, 3));
  ToolButtonCancel = MakeButton("ToolButtonCancel", QIcon::fromTheme(QStringLiteral("dialog-cancel"),
                                                                     style()->standardIcon(QStyle::SP_DialogCancelButton)));
  ToolButtonCancel->setText(languages.GetLanguageText(13, 4));
  connect(ToolButtonShutDown, &QToolButton::clicked, this, &TFormShutDown::ToolButtonShutDownClick);
  connect(ToolButtonCancel, &QToolButton::clicked, this, &TFormShutDown::ToolButtonCancelClick);

  auto* countdown = new QHBoxLayout;
  countdown->addStretch();
  countdown->addWidget(LabelShutdownIn);
  countdown->addWidget(LabelSecondsRemaining);
  countdown->addWidget(LabelShutdownInSeconds);
  countdown->addStretch();
  auto* toolbar = new QToolBar;
  toolbar->addWidget(ToolButtonShutDown);
  toolbar->addSeparator();
  toolbar->addWidget(ToolButtonCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(countdown);
  layout->addWidget(toolbar, 0, Qt::AlignHCenter);
  // The window takes exactly the size its layout needs and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // One tick per second; the timer starts only in showEvent.
  TimerShutDown.setInterval(1000);
  connect(&TimerShutDown, &QTimer::timeout, this, &TFormShutDown::TimerShutDownTimer);
}

void TFormShutDown::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    // The frame, not just the client area, is centred on the available screen area.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // The countdown starts on each show event, not at construction.
  TimerShutDown.start();
}

void TFormShutDown::TimerShutDownTimer() {
  // Seconds starts at CountdownSeconds (10), so the tenth tick shows 0 and powers off; the timer
  // stops first so no later tick follows.
  --Seconds;
  LabelSecondsRemaining->setText(QString::number(Seconds));
  if (Seconds < 1) {
    TimerShutDown.stop();
    PowerOff();
  }
}

void TFormShutDown::ToolButtonShutDownClick() {
  // The countdown stops here, so that it cannot ask a second time.
  TimerShutDown.stop();
  PowerOff();
}

void TFormShutDown::ToolButtonCancelClick() {
  TimerShutDown.stop();
  BackToMainWindow();
}

void TFormShutDown::PowerOff() {
  // A failed result carries the system's reason, which goes into message 42/5 as the error value.
  const auto requested = PowerOffRequest.RequestPowerOff();
  if (!requested) {
    // The program stays open: the user learns that the computer will not switch off, and why.
    QMessageBox::warning(this, QApplication::applicationDisplayName(),
                         Languages.GetLanguageTextWith(42, 5, {QStringLiteral("<#error>=") +
                                                               QString::fromStdString(requested.GetError().Text)}));
    BackToMainWindow();
    return;
  }
  // Ending is set before close so closeEvent does not take this as a cancel and show the main
  // window.
  Ending = true;
  close();
  // Closing the main window saves the settings and cleans the program's folders.
  MainWindow.close();
}

void TFormShutDown::BackToMainWindow() {
  // Ending is set first, so the close below does not run closeEvent's cancel branch a second time.
  Ending = true;
  MainWindow.show();
  MainWindow.raise();
  MainWindow.activateWindow();
  close();
}

void TFormShutDown::closeEvent(QCloseEvent* event) {
  // Closed by the window manager (there is no close box, but a key can do it): counts as a cancel.
  if (!Ending) {
    TimerShutDown.stop();
    Ending = true;
    MainWindow.show();
  }
  // The close is always accepted; WA_DeleteOnClose then frees the window.
  event->accept();
}

TShutdownStarter::TShutdownStarter(QWidget& mainWindow, const TLanguages& languages,
                                   std::unique_ptr<TPowerOff> powerOff, QObject* parent)
    : QObject(parent), MainWindow(mainWindow), Languages(languages), PowerOffRequest(std::move(powerOff)) {
  // Single-shot: each StartShutdownTimer call restarts the 300 ms wait and gives one timeout.
  TimerShowShutdown.setInterval(ShowDelayMs);
  TimerShowShutdown.setSingleShot(true);
  connect(&TimerShowShutdown, &QTimer::timeout, this, &TShutdownStarter::TimerShowShutdownTimer);
}

// The countdown has no Qt parent, so the starter frees it; the QPointer is already null if the
// window deleted itself on close, and deleting null does nothing.
TShutdownStarter::~TShutdownStarter() { delete Form.data(); }

void TShutdownStarter::TimerShowShutdownTimer() {
  // The main window is hidden even if a countdown is already open; in that case no second
  // countdown is made.
  MainWindow.hide();
  if (Form) return;
  // The countdown borrows the request object, which this starter owns for as long as it lives.
  Form = new TFormShutDown(Languages, *PowerOffRequest, MainWindow);
  Form->show();
  Form->raise();
  Form->activateWindow();
}

}  // namespace velmarond::app
