// The progress window watching real operations of the data engine on a virtual recorder that writes
// at a real speed: a data burn moving its gauges into the closing, the confirmed abort of a
// verification, a failed write that closes the window without asking; and the modes, the log and the
// window's place.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QtTest>
#include <set>

#include "ProgressRig.h"

using namespace velmarond::app;
using namespace velmarond::app::testing;
using velmarond::image::TEngineStatus;
using velmarond::vrec::MediumKind;

namespace {

// Answers the next question box with `button` and keeps its text.
class Answerer : public QObject {
 public:
  Answerer(QMessageBox::StandardButton button) : Button(button) {
    connect(&Timer, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      Asked << box->text();
      Timer.stop();
      box->button(Button)->click();
    });
    Timer.start(30);
  }
  QStringList Asked;

 private:
  QMessageBox::StandardButton Button;
  QTimer Timer;
};

template <typename T>
T* Child(QWidget* window, const char* name) {
  return window->findChild<T*>(QLatin1String(name));
}

}  // namespace

class ProgressWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setQuitOnLastWindowClosed(false);
  }

  // 24 MB onto a DVD+R at 4x (5540 KB/s): about four seconds of writing, watched tick by tick.
  void DataBurnMovesTheWindowIntoTheClosing() {
    ProgressRig rig(MediumKind::DvdPlusR, 4 * 1385);
    QVERIFY(rig.Ready);
    rig.Settings.EjectAfterWrite = true;
    const auto files = MakeFiles(rig.Folder.path(), {{"alpha.bin", 8 << 20}, {"beta.bin", 8 << 20}, {"gamma.bin", 8 << 20}});
    rig.Holder->ShowProgressWindow(TProgressMode::DataBurn);
    TFormBurnInProgress* window = rig.Holder->Window();
    QVERIFY(window && window->isVisible());
    QVERIFY(!rig.Main.isVisible());
    QVERIFY(rig.Compile(files));

    bool done = false, failed = true;
    rig.Engines->Data().OnWriteDone = [&](auto&, std::uint8_t, bool writeFailed) { done = true; failed = writeFailed; };
    // The closing is held back until the window has shown it.
    rig.Gate->Hold({0x5B});
    QVERIFY(rig.Engines->Data().BurnCompilation());

    std::set<int> progress, driveBuffer;
    std::set<QString> megabytes, tracks;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&] {
      if (!rig.Holder->Window()) return;
      progress.insert(Child<QProgressBar>(window, "GaugeProgress")->value());
      driveBuffer.insert(Child<QProgressBar>(window, "GaugeDriveBuffer")->value());
      megabytes.insert(Child<QLabel>(window, "LabelMBWrittenValue")->text());
      tracks.insert(Child<QLabel>(window, "LabelDataTrackName")->text());
    });
    sampler.start(150);
    QTRY_VERIFY_WITH_TIMEOUT(Child<QLabel>(window, "LabelProgress")->text() == rig.Text(12, 52), 60'000);
    sampler.stop();
    QCOMPARE(rig.Engines->Data().EngineStatus(), TEngineStatus::Closing);
    QCOMPARE(Child<QProgressBar>(window, "GaugeProgress")->value(), Child<QProgressBar>(window, "GaugeProgress")->maximum());
    const QString image = QLocale().toString(rig.Engines->Data().ImageSectors() / 512.0, 'f', 2);
    QCOMPARE(Child<QLabel>(window, "LabelMBWrittenValue")->text(), image + "/" + image + " MByte");
    QCOMPARE(Child<QLabel>(window, "LabelTimeRemainingValue")->text(), QStringLiteral("..."));
    QVERIFY(rig.Statuses.contains(rig.Text(10, 7)));
    QVERIFY(Child<QTextBrowser>(window, "EmbeddedWBMemoLog")->toPlainText().contains(rig.Text(11, 16)));
    rig.Gate->Release();
    QTRY_VERIFY_WITH_TIMEOUT(done, 30'000);
    QVERIFY(!failed);

    // Seen moving: the gauge and the MB label took several values, the drive buffer filled.
    QVERIFY2(progress.size() >= 4, qPrintable(QString::number(progress.size())));
    QVERIFY2(megabytes.size() >= 4, qPrintable(QString::number(megabytes.size())));
    QVERIFY(*driveBuffer.rbegin() > 0);
    QVERIFY(tracks.count("alpha.bin") + tracks.count("beta.bin") + tracks.count("gamma.bin") >= 2);
    const QStringList around = rig.Text(10, 4).split("<#value>");
    const QRegularExpression writing("^" + QRegularExpression::escape(around.value(0)) + "[1-9][0-9]?" +
                                     QRegularExpression::escape(around.value(1)) + "$");
    QVERIFY(std::any_of(rig.Statuses.begin(), rig.Statuses.end(), [&](const QString& s) { return writing.match(s).hasMatch(); }));

    // The follow-up reads the boxes and closes the window: the main window comes back.
    QVERIFY(rig.Holder->FollowUps().Eject);
    QVERIFY(!rig.Holder->FollowUps().Verify);
    rig.Holder->CloseProgressWindow();
    QVERIFY(!rig.Holder->ProgressWindowExists());
    QVERIFY(rig.Main.isVisible());
    QCOMPARE(rig.Holder->FollowUps().Eject, false);
    QVERIFY(rig.Settings.ProgressTop != NoSavedProgressPosition);
  }

  // Closing the window while the engine verifies asks the verify question; No keeps the
  // verification, Yes aborts it and brings the main window back.
  void ClosingDuringVerificationAsks() {
    ProgressRig rig(MediumKind::DvdPlusR, 0);
    QVERIFY(rig.Ready);
    const auto files = MakeFiles(rig.Folder.path(), {{"one.bin", 3 << 20}, {"two.bin", 3 << 20}});
    QVERIFY(rig.Compile(files));
    bool written = false;
    rig.Engines->Data().OnWriteDone = [&](auto&, std::uint8_t, bool) { written = true; };
    QVERIFY(rig.Engines->Data().BurnCompilation());
    QTRY_VERIFY_WITH_TIMEOUT(written, 30'000);

    rig.Holder->ShowProgressWindow(TProgressMode::Verify);
    TFormBurnInProgress* window = rig.Holder->Window();
    std::optional<bool> verifyFailed;
    rig.Engines->Data().OnVerifyDone = [&](auto&, std::uint8_t, int fileId, bool failed) {
      if (fileId < 0) verifyFailed = failed;
    };
    rig.Gate->Hold({0x28});
    QVERIFY(rig.Engines->Data().VerifyDisc(1, 1));
    QTRY_VERIFY(rig.Gate->Holding());

    {
      Answerer no(QMessageBox::No);
      QVERIFY(!window->close());
      QCOMPARE(no.Asked, QStringList{rig.Text(12, 34)});
    }
    QVERIFY(rig.Holder->ProgressWindowExists());
    QVERIFY(window->isVisible());
    QCOMPARE(rig.Engines->Data().EngineStatus(), TEngineStatus::Verifying);
    QVERIFY(!rig.MainLog.Html().contains(rig.Text(11, 85)));

    {
      Answerer yes(QMessageBox::Yes);
      QTest::mouseClick(Child<QPushButton>(window, "ButtonAbort"), Qt::LeftButton);
      QCOMPARE(yes.Asked, QStringList{rig.Text(12, 34)});
    }
    QVERIFY(!rig.Holder->ProgressWindowExists());
    QVERIFY(rig.Main.isVisible());
    QVERIFY(rig.MainLog.Html().contains(rig.Text(11, 85)));
    rig.Gate->Release();
    QTRY_VERIFY_WITH_TIMEOUT(verifyFailed.has_value(), 30'000);
    QVERIFY(*verifyFailed);
    QCOMPARE(rig.Engines->Data().LastError(), 4);  // aborted
  }

  // A write that fails: the tick sees the engine's failure, logs its error and closes the window
  // without a question; the main window stays for the follow-up to show.
  void FailedWriteClosesWithoutAsking() {
    ProgressRig rig(MediumKind::DvdPlusR, 0, {"opcode=2A occurrence=6 action=check sense=3/0C/00 repeat=0"});
    QVERIFY(rig.Ready);
    QVERIFY(rig.Compile(MakeFiles(rig.Folder.path(), {{"data.bin", 4 << 20}})));
    rig.Holder->ShowProgressWindow(TProgressMode::DataBurn);
    QPointer<TFormBurnInProgress> window = rig.Holder->Window();
    bool done = false;
    rig.Engines->Data().OnWriteDone = [&](auto&, std::uint8_t, bool) { done = true; };
    // The engine stays in its failed state while its closing is held back.
    rig.Gate->Hold({0x5B});
    QVERIFY(rig.Engines->Data().BurnCompilation());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.Holder->ProgressWindowExists(), 30'000);
    QTRY_VERIFY(window.isNull());
    QCOMPARE(rig.Engines->Data().EngineStatus(), TEngineStatus::WriteFailed);
    QVERIFY(!rig.Main.isVisible());
    const QString html = rig.MainLog.Html();
    const QString suffix = QStringLiteral(" Burner Error Aborting");
    QVERIFY2(html.contains(suffix), qPrintable(html));
    // The engine's error text leads the line (something, not nothing, before the suffix).
    QVERIFY(!html.contains(QStringLiteral(" - ") + suffix));
    rig.Gate->Release();
    QTRY_VERIFY_WITH_TIMEOUT(done, 30'000);
  }

  // What each mode shows: caption, abort button, panels.
  void Modes() {
    ProgressRig rig(MediumKind::DvdPlusRw, 0);
    QVERIFY(rig.Ready);
    const QStringList all = {"PanelDriveBuffer", "PanelSoftwareBuffer", "PanelWriteSpeed", "PanelMBWritten",
                             "PanelDataTrack", "PanelVerifyData", "PanelDriveEjectAfterWrite"};
    const struct {
      TProgressMode Mode;
      int Caption, Abort;
      QStringList Panels;
    } table[] = {
        {TProgressMode::Erase, 16, 8, {"PanelDriveEjectAfterWrite"}},
        {TProgressMode::Audio, 19, 26, {"PanelDriveEjectAfterWrite", "PanelDataTrack"}},
        {TProgressMode::DataBurn, 17, 7, all},
        {TProgressMode::ImageBurn, 43, 37,
         {"PanelDriveEjectAfterWrite", "PanelDriveBuffer", "PanelSoftwareBuffer", "PanelMBWritten", "PanelWriteSpeed"}},
        {TProgressMode::ImageBuild, 44, 35, {"PanelMBWritten", "PanelDataTrack"}},
        {TProgressMode::Verify, 30, 33, {"PanelDriveEjectAfterWrite", "PanelMBWritten", "PanelDataTrack", "PanelWriteSpeed"}},
    };
    for (const auto& row : table) {
      rig.Holder->ShowProgressWindow(row.Mode);
      TFormBurnInProgress* window = rig.Holder->Window();
      QCOMPARE(window->windowTitle(), rig.Text(12, row.Caption));
      QCOMPARE(Child<QPushButton>(window, "ButtonAbort")->text(), rig.Text(12, row.Abort));
      for (const QString& panel : all)
        QVERIFY2(window->findChild<QWidget*>(panel)->isVisible() == row.Panels.contains(panel),
                 qPrintable(QString::number(int(row.Mode)) + " " + panel));
    }
    // One window, switched from mode to mode.
    const auto windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(), [](QWidget* w) { return qobject_cast<TFormBurnInProgress*>(w); }), 1);
    TFormBurnInProgress* window = rig.Holder->Window();
    QCOMPARE(Child<QLabel>(window, "LabelMBWritten")->text(), rig.Text(12, 45));
    QCOMPARE(Child<QLabel>(window, "LabelWriteSpeed")->text(), rig.Text(12, 42));
    rig.Holder->CloseProgressWindow();
  }

  // The audio burn after the conversion: same window, its own caption and panels, and gauges whose
  // maximum is 0 (no drive buffer reported) show an empty bar rather than the busy animation.
  void AudioBurnPanelsAndEmptyGauges() {
    ProgressRig rig(MediumKind::CdR, 0);
    QVERIFY(rig.Ready);
    rig.Operation.AudioConversionMode = true;
    rig.Holder->ShowProgressWindow(TProgressMode::Audio);
    TFormBurnInProgress* window = rig.Holder->Window();
    QVERIFY(!window->findChild<QWidget*>("PanelMBWritten")->isVisible());
    rig.Operation.AudioConversionMode = false;
    rig.Operation.AudioBurnMode = true;
    rig.Holder->ShowProgressWindow(TProgressMode::Audio);
    QCOMPARE(window->windowTitle(), rig.Text(12, 18));
    for (const char* panel : {"PanelMBWritten", "PanelDriveBuffer", "PanelSoftwareBuffer", "PanelDataTrack"})
      QVERIFY2(window->findChild<QWidget*>(panel)->isVisible(), panel);
    QTRY_COMPARE(Child<QLabel>(window, "LabelProgress")->text(), rig.Text(12, 48));
    for (const char* gauge : {"GaugeDriveBuffer", "GaugeProgress"}) {
      auto* bar = Child<QProgressBar>(window, gauge);
      QVERIFY2(bar->maximum() > bar->minimum() && bar->value() == bar->minimum(), gauge);
    }
  }

  // Fragments before the first show wait in the buffer; later ones go straight in, at the end, and the
  // view follows them.
  void LogHandOver() {
    ProgressRig rig(MediumKind::DvdPlusR, 0);
    QVERIFY(rig.Ready);
    rig.MainLog.AddLogMessage("before the window", TLineBreak::Append, TTimeStamp::Without);
    rig.Holder->ShowProgressWindow(TProgressMode::DataBurn);
    TFormBurnInProgress* window = rig.Holder->Window();
    for (int i = 0; i < 80; ++i) rig.MainLog.AddLogMessage(QStringLiteral("line %1").arg(i), TLineBreak::Append, TTimeStamp::With);
    rig.MainLog.AddLogMessage("part one, ", TLineBreak::Omit, TTimeStamp::Without);
    rig.MainLog.AddLogMessage("part two", TLineBreak::Append, TTimeStamp::Without);
    auto* view = Child<QTextBrowser>(window, "EmbeddedWBMemoLog");
    const QStringList lines = view->toPlainText().split('\n');
    QVERIFY(!lines.contains("before the window"));
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d - line 0$").match(lines.first()).hasMatch());
    QVERIFY(lines.contains("part one, part two"));
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    QVERIFY(!view->openLinks());
  }

  // The window comes back where the user left it; a place on no screen is not used.
  void PositionIsSavedAndUsed() {
    ProgressRig rig(MediumKind::DvdPlusR, 0);
    QVERIFY(rig.Ready);
    rig.Holder->ShowProgressWindow(TProgressMode::Erase);
    rig.Holder->Window()->move(140, 90);
    rig.Holder->CloseProgressWindow();
    QCOMPARE(rig.Settings.ProgressLeft, 140);
    QCOMPARE(rig.Settings.ProgressTop, 90);
    rig.Holder->ShowProgressWindow(TProgressMode::Erase);
    QCOMPARE(rig.Holder->Window()->pos(), QPoint(140, 90));
    rig.Holder->CloseProgressWindow();
    rig.Settings.ProgressLeft = 90'000;
    rig.Holder->ShowProgressWindow(TProgressMode::Erase);
    QVERIFY(rig.Holder->Window()->pos().x() < 10'000);
    rig.Holder->CloseProgressWindow();
  }

  // The eject and verify boxes write their state back at every click.
  void CheckBoxesWriteTheSettings() {
    ProgressRig rig(MediumKind::DvdPlusR, 0);
    QVERIFY(rig.Ready);
    rig.Settings.VerifyAfterWrite = true;
    rig.Holder->ShowProgressWindow(TProgressMode::DataBurn);
    TFormBurnInProgress* window = rig.Holder->Window();
    QVERIFY(Child<QCheckBox>(window, "CheckBoxVerifyData")->isChecked());
    QTest::mouseClick(Child<QCheckBox>(window, "CheckBoxVerifyData"), Qt::LeftButton);
    QTest::mouseClick(Child<QCheckBox>(window, "CheckBoxDriveEjectAfterWrite"), Qt::LeftButton);
    QTest::mouseClick(Child<QCheckBox>(window, "CheckBoxShutdownAfterFinish"), Qt::LeftButton);
    QVERIFY(!rig.Settings.VerifyAfterWrite);
    QVERIFY(rig.Settings.EjectAfterWrite);
    const auto followUps = rig.Holder->FollowUps();
    QVERIFY(!followUps.Verify && followUps.Eject && followUps.Shutdown);
    // Switching to the verification keeps the shutdown box as the user left it.
    rig.Holder->ShowProgressWindow(TProgressMode::Verify);
    QVERIFY(rig.Holder->FollowUps().Shutdown);
    rig.Holder->CloseProgressWindow();
  }
};

QTEST_MAIN(ProgressWindowTest)
#include "ProgressWindowTest.moc"
