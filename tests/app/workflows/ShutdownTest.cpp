// The countdown to switching off: cancelled, switched off at once, run to its end, and refused by the
// system, against a power-off request of the test.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>
#include <QtTest>

#include "app/core/Languages.h"
#include "app/workflows/FormShutDown.h"
#include "app/workflows/PowerOff.h"

using namespace velmarond::app;

namespace {

// Counts every power-off request through the caller's counter and fails with `Refusal` as its
// error text when that text is not empty; an empty refusal means the request succeeds.
class TestPowerOff final : public TPowerOff {
 public:
  // `requests` must outlive this object; `Rig` passes the address of its own `Requests`, which is
  // destroyed only after the starter that owns this object.
  explicit TestPowerOff(int* requests, QString refusal = {}) : Requests(requests), Refusal(std::move(refusal)) {}
  velmarond::Result<void> RequestPowerOff() override {
    ++*Requests;
    if (!Refusal.isEmpty()) return velmarond::MakeError(Refusal.toStdString());
    return {};
  }

 private:
  int* Requests;
  QString Refusal;
};

// The main window as the countdown sees it: shown, hidden, closed.
class MainWindowStandIn : public QWidget {
 public:
  // Counts close events, so a test can tell switching off (one close) from a cancel or a refusal
  // (none).
  int Closes = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++Closes;
    QWidget::closeEvent(event);
  }
};

}  // namespace

class ShutdownTest : public QObject {
  Q_OBJECT
  QTemporaryDir Folder;
  std::unique_ptr<TLanguages> Texts;

  // Members are destroyed in reverse order, so `Starter` goes before `Requests` and `Main`, which
  // it refers to.
  struct Rig {
    MainWindowStandIn Main;
    int Requests = 0;
    std::unique_ptr<TShutdownStarter> Starter;
    Rig(const TLanguages& texts, const QString& refusal = {}) {
      // The main window is shown first, because `Open` only succeeds once the countdown has hidden
      // it.
      Main.show();
      Starter = std::make_unique<TShutdownStarter>(Main, texts, std::make_unique<TestPowerOff>(&Requests, refusal));
    }
    // The operation ended with the box ticked: 300 ms later the main window hides and the countdown shows.
    TFormShutDown* Open() {
      Starter->StartShutdownTimer();
      // Polls for up to 3000 ms; a countdown that never shows, or a main window still visible,
      // gives null, and the test's QVERIFY fails.
      if (!QTest::qWaitFor([&] { return Starter->Countdown() && Starter->Countdown()->isVisible(); }, 3000)) return nullptr;
      return Main.isVisible() ? nullptr : Starter->Countdown();
    }
    QString Seconds() const { return Starter->Countdown()->findChild<QLabel*>("LabelSecondsRemaining")->text(); }
    void Click(const char* button) { QTest::mouseClick(Starter->Countdown()->findChild<QToolButton*>(button), Qt::LeftButton); }
  };

 private slots:
  // Without this, hiding the main window and closing the countdown could leave no window and quit
  // the application.
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    // `Folder` is a member, so the texts' folder lives through every test.
    Texts = std::make_unique<TLanguages>(Folder.path());
  }

  void OpensAfterTheDelayWithItsTexts() {
    Rig rig(*Texts);
    QElapsedTimer clock;
    clock.start();
    TFormShutDown* countdown = rig.Open();
    QVERIFY(countdown);
    // 290 rather than 300 leaves 10 ms of slack for timer granularity.
    QVERIFY(clock.elapsed() >= 290);
    QCOMPARE(countdown->windowTitle(), Texts->GetLanguageText(13, 0));
    QCOMPARE(rig.Seconds(), QStringLiteral("10"));
    QCOMPARE(countdown->findChild<QToolButton*>("ToolButtonShutDown")->text(), Texts->GetLanguageText(13, 3));
    QCOMPARE(countdown->findChild<QToolButton*>("ToolButtonCancel")->text(), Texts->GetLanguageText(13, 4));
    QVERIFY(countdown->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!countdown->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  }

  void CancelAtThreeSeconds() {
    Rig rig(*Texts);
    TFormShutDown* countdown = rig.Open();
    QVERIFY(countdown);
    // Calls the timer slot directly instead of waiting: seven ticks take the display from 10 to 3.
    for (int i = 0; i < 7; ++i) countdown->TimerShutDownTimer();
    QCOMPARE(rig.Seconds(), QStringLiteral("3"));
    rig.Click("ToolButtonCancel");
    QTRY_VERIFY(!rig.Starter->Countdown());
    QVERIFY(rig.Main.isVisible());
    QCOMPARE(rig.Requests, 0);
    QCOMPARE(rig.Main.Closes, 0);
    // Its timer went with it: nothing is requested later.
    QTest::qWait(1200);
    QCOMPARE(rig.Requests, 0);
  }

  void ShutdownNowAtSevenSeconds() {
    Rig rig(*Texts);
    TFormShutDown* countdown = rig.Open();
    QVERIFY(countdown);
    // Three ticks leave 7 seconds when the button is clicked.
    for (int i = 0; i < 3; ++i) countdown->TimerShutDownTimer();
    rig.Click("ToolButtonShutDown");
    QCOMPARE(rig.Requests, 1);
    QCOMPARE(rig.Main.Closes, 1);
    QTRY_VERIFY(!rig.Starter->Countdown());
    // The countdown does not run on to ask a second time.
    QTest::qWait(1200);
    QCOMPARE(rig.Requests, 1);
  }

  void RunsToTheEnd() {
    Rig rig(*Texts);
    TFormShutDown* countdown = rig.Open();
    QVERIFY(countdown);
    // Nine ticks take 10 down to 1 without a request; the tenth reaches 0 and both requests the
    // power-off and closes the main window.
    for (int i = 0; i < 9; ++i) countdown->TimerShutDownTimer();
    QCOMPARE(rig.Requests, 0);
    countdown->TimerShutDownTimer();
    QCOMPARE(rig.Requests, 1);
    QCOMPARE(rig.Main.Closes, 1);
  }

  // The user may not switch the machine off: told why, and the program stays.
  void RefusalIsShownAndTheProgramStays() {
    Rig rig(*Texts, QStringLiteral("Interactive authentication required."));
    TFormShutDown* countdown = rig.Open();
    QVERIFY(countdown);
    QString shown;
    QTimer answer;
    // The click opens a modal box whose own event loop keeps this timer running, so the box is
    // read and accepted, and the click can return.
    connect(&answer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = box->text();
        box->accept();
      }
    });
    answer.start(50);
    rig.Click("ToolButtonShutDown");
    QCOMPARE(rig.Requests, 1);
    // The refusal text is put into the `<#error>` placeholder of the language text.
    QCOMPARE(shown, Texts->GetLanguageTextWith(42, 5, {"<#error>=Interactive authentication required."}));
    QTRY_VERIFY(!rig.Starter->Countdown());
    QVERIFY(rig.Main.isVisible());
    QCOMPARE(rig.Main.Closes, 0);
  }
};

QTEST_MAIN(ShutdownTest)
#include "ShutdownTest.moc"
