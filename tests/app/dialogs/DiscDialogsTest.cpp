// The disc information and sessions windows against the window's real data engine over virtual
// recorders: a CD-R burnt with three sessions, blank DVD+R discs of chosen sizes and a recorder
// without a disc.

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "DialogFixtures.h"
#include "app/core/Languages.h"
#include "app/dialogs/DiscDialogs.h"
#include "app/dialogs/FormDiscInfo.h"
#include "app/dialogs/FormSessions.h"
#include "app/workflows/WorkflowHost.h"
#include "vrec/VirtualPlatform.h"

using namespace velmarond;
using namespace velmarond::app;
using namespace velmarond::app::testing;

namespace {

// The recorders, by the letter the platform gives them in this order.
constexpr char ThreeSessions = 'V', BlankGiB = 'W', BlankOneSector = 'X', NoDisc = 'Y', Slow = 'Z';

// Looks the label up by object name anywhere below the window; a missing label yields a text
// naming it, so a comparison fails with a readable value instead of dereferencing null.
QString ValueOf(const QWidget* window, const char* name) {
  const auto* label = window->findChild<QLabel*>(QLatin1String(name));
  return label ? label->text() : QStringLiteral("(no label %1)").arg(QLatin1String(name));
}

// Only column 0 of the top-level items, in list order; with the three-session disc this gives "1",
// "2", "3".
QStringList Rows(const QTreeWidget* list) {
  QStringList rows;
  for (int row = 0; row < list->topLevelItemCount(); ++row) rows << list->topLevelItem(row)->text(0);
  return rows;
}

}  // namespace

// One set of recorders, one burnt disc and one TDiscDialogs serve every test function, so a window
// made by one test can still exist in the next; init resets only the log, the imported session and
// the locale.
class DiscDialogsTest : public QObject {
  Q_OBJECT
  QTemporaryDir Dir;
  std::unique_ptr<TDriveEngines> Engines;
  std::unique_ptr<TLanguages> Languages;
  TOperationState Operation;
  QStringList Log;
  std::unique_ptr<TDiscDialogs> Dialogs;

  // A failing QVERIFY returns only from this helper: the failure is recorded, but the calling test
  // goes on with the previously selected drive.
  void Select(char letter) { QVERIFY(Engines->Data().SelectDeviceByLetter(letter)); }

 private slots:
  // The folders are listed in the order that gives the letters V to Z declared above, so
  // folders[0] is ThreeSessions and folders[4] is Slow.
  void initTestCase() {
    const QStringList folders = {Dir.filePath("cdr"), Dir.filePath("gib"), Dir.filePath("one"), Dir.filePath("none"),
                                 Dir.filePath("slow")};
    QCOMPARE(MakeRecorder(folders[0], vrec::MediumKind::CdR), QString());
    QCOMPARE(MakeRecorder(folders[1], vrec::MediumKind::DvdPlusR, 524288), QString());
    // A single sector is 2048 bytes, about 0.002 MByte, which shows as "0.00 MByte" with two
    // decimals.
    QCOMPARE(MakeRecorder(folders[2], vrec::MediumKind::DvdPlusR, 1), QString());
    // No medium kind: the recorder has no disc, the NoDisc case.
    QCOMPARE(MakeRecorder(folders[3], std::nullopt), QString());
    vrec::DriveDescription slow;
    slow.SpeedKBps = 2000;  // a burn of a few MB lasts seconds
    QCOMPARE(MakeRecorder(folders[4], vrec::MediumKind::DvdPlusR, std::nullopt, slow), QString());
    std::vector<std::string> paths;
    for (const QString& folder : folders) paths.push_back(folder.toStdString());
    Engines = std::make_unique<TDriveEngines>(std::make_unique<vrec::VirtualPlatform>(paths));
    QVERIFY(Engines->Data().InitDevices(false, {}, {}));
    // One device per folder; a lower count would shift every letter.
    QCOMPARE(Engines->Data().DeviceCount(), 5);
    Select(ThreeSessions);
    for (int session = 1; session <= 3; ++session) {
      const QString tree = Dir.filePath(QStringLiteral("tree%1").arg(session));
      QVERIFY(WriteFile(tree + QStringLiteral("/session%1.txt").arg(session), QByteArray(5000 * session, 'a')));
      QCOMPARE(BurnSession(*Engines, tree), QString());
    }
    QCOMPARE(Engines->Data().SessionCount(), 3);

    QDir().mkpath(Dir.filePath("languages"));
    Languages = std::make_unique<TLanguages>(Dir.filePath("languages/"));
    // English is selected, so every expected caption and message below is the English text.
    Languages->SelectLanguage(QStringLiteral("ENGLISH"));
    // The log callback appends to Log, letting tests check the lines a chosen session reports.
    Dialogs = std::make_unique<TDiscDialogs>(TDiscDialogsHost{
        *Languages, *Engines, Operation, [this](const QString& line) { Log << line; }, nullptr});
  }

  // Dialogs is released before Engines, the reverse of the order they were made in.
  void cleanupTestCase() {
    Dialogs.reset();
    Engines.reset();
  }

  void init() {
    Log.clear();
    Operation.ImportedSession = 0;
    // DiscInformation sets a German default locale for one row; resetting it here keeps the
    // point-decimal parsing of the other tests working.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  void DiscInformation_data() {
    QTest::addColumn<char>("drive");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QString>("erasable");
    QTest::addColumn<QString>("free");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("message");
    const QLocale us(QLocale::English, QLocale::UnitedStates), german(QLocale::German, QLocale::Germany);
    // 524288 sectors are 1 GiB: four digits, which a grouping locale would split.
    QTest::newRow("1 GiB free, point") << BlankGiB << us << "DVD + R" << "NO" << "1024.00 MByte" << "0.00 MByte"
                                       << "1024.00 MByte" << "";
    QTest::newRow("1 GiB free, comma") << BlankGiB << german << "DVD + R" << "NO" << "1024,00 MByte"
                                       << "0,00 MByte" << "1024,00 MByte" << "";
    // Free, used and total all round to zero for a one-sector disc.
    QTest::newRow("one sector free") << BlankOneSector << us << "DVD + R" << "NO" << "0.00 MByte" << "0.00 MByte"
                                     << "0.00 MByte" << "";
    QTest::newRow("no disc") << NoDisc << us << "???" << "???" << "???" << "???" << "???" << "Invalid Disc!!!";
  }
  void DiscInformation() {
    QFETCH(char, drive);
    QFETCH(QLocale, locale);
    QFETCH(QString, message);
    // The default locale is set before the window is shown, so the values it formats use it.
    QLocale::setDefault(locale);
    Select(drive);
    TMessageBoxWatcher boxes;
    Dialogs->ShowDiscInformation();
    const TFormDiscInfo* window = Dialogs->DiscInformationWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Disc Information"));
    QTEST(ValueOf(window, "LabelMediumValue"), "medium");
    QTEST(ValueOf(window, "LabelErasableValue"), "erasable");
    QTEST(ValueOf(window, "LabelFreeValue"), "free");
    QTEST(ValueOf(window, "LabelUsedValue"), "used");
    QTEST(ValueOf(window, "LabelTotalValue"), "total");
    // An empty expected message means no box may have appeared at all.
    QCOMPARE(boxes.Texts, message.isEmpty() ? QStringList() : QStringList{message});
  }

  void DiscInformationOfABurntDisc() {
    Select(ThreeSessions);
    Dialogs->ShowDiscInformation();
    const TFormDiscInfo* window = Dialogs->DiscInformationWindow();
    QCOMPARE(ValueOf(window, "LabelMediumValue"), QStringLiteral("CD R"));
    // What the three sessions took is used; free and used add up to the total.
    const auto mib = [&](const char* name) { return ValueOf(window, name).section(' ', 0, 0).toDouble(); };
    QVERIFY(mib("LabelUsedValue") > 0);
    QVERIFY(mib("LabelFreeValue") > 600);
    // Each shown value is rounded to two decimals, so the sum is checked within a small tolerance
    // rather than exactly.
    QVERIFY(qAbs(mib("LabelFreeValue") + mib("LabelUsedValue") - mib("LabelTotalValue")) < 0.011);
  }

  // The window is made once; the medium notifications refresh it only while it is shown.
  void DiscInformationWindowIsReusedAndFollowsTheMedium() {
    Select(BlankGiB);
    Dialogs->ShowDiscInformation();
    TFormDiscInfo* first = Dialogs->DiscInformationWindow();
    Select(BlankOneSector);
    // The window is visible, so this notification refreshes it: the free value drops to the
    // one-sector disc's 0.00.
    Dialogs->MediumChanged();
    QCOMPARE(ValueOf(first, "LabelFreeValue"), QStringLiteral("0.00 MByte"));
    first->hide();
    Select(BlankGiB);
    Dialogs->MediumChanged();
    // Hidden, the window ignores the notification and keeps the old value; only the Refresh button
    // below reads the drive again.
    QCOMPARE(ValueOf(first, "LabelFreeValue"), QStringLiteral("0.00 MByte"));
    first->findChild<QPushButton*>(QStringLiteral("ButtonRefresh"))->click();
    QCOMPARE(ValueOf(first, "LabelFreeValue"), QStringLiteral("1024.00 MByte"));
    // Showing again reuses the same window object rather than making a new one.
    Dialogs->ShowDiscInformation();
    QCOMPARE(Dialogs->DiscInformationWindow(), first);
    QVERIFY(first->isVisible());
  }

  void ImportSessionWithoutSessions_data() {
    QTest::addColumn<char>("drive");
    QTest::newRow("blank disc") << BlankGiB;
    QTest::newRow("no disc") << NoDisc;
  }
  void ImportSessionWithoutSessions() {
    QFETCH(char, drive);
    Select(drive);
    TMessageBoxWatcher boxes;
    // Both a blank disc and a missing disc give the same message, no sessions window and no change
    // to the imported session.
    Dialogs->ImportSession();
    QCOMPARE(boxes.Texts, QStringList{"No sessions found"});
    QVERIFY(!Dialogs->SessionsWindow());
    QCOMPARE(Operation.ImportedSession, 0);
  }

  void ChoosingASession() {
    Select(ThreeSessions);
    TMessageBoxWatcher boxes;
    Dialogs->ImportSession();
    QPointer<TFormSessions> window = Dialogs->SessionsWindow();
    QVERIFY(window && window->isVisible() && window->isModal());
    // Waiting for the window to be exposed lets the item rectangle and the double click below hit
    // real screen positions.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QStringLiteral("Import Session"));
    QCOMPARE(ValueOf(window, "LabelMediumValue"), QStringLiteral("CD R"));
    auto* list = window->findChild<QTreeWidget*>(QStringLiteral("ListViewSessions"));
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Session number"));
    QCOMPARE(Rows(list), (QStringList{"1", "2", "3"}));
    auto* import = window->findChild<QPushButton*>(QStringLiteral("ButtonImport"));

    import->click();
    // Import with nothing selected only warns: no session is chosen and nothing is logged.
    QCOMPARE(boxes.Texts, QStringList{"Please select session!!!"});
    QCOMPARE(Operation.ImportedSession, 0);
    QVERIFY(Log.isEmpty());

    // Row 1 holds session 2, since the rows are numbered from 1.
    list->topLevelItem(1)->setSelected(true);
    import->click();
    QCOMPARE(Operation.ImportedSession, 2);
    QCOMPARE(Log, QStringList{QString::fromUtf8("Import files from session N° 2")});
    // Import keeps the window open; only a double click closes it.
    QVERIFY(window->isVisible());

    // A double click chooses and closes; the window is gone, the choice stays.
    const QRect third = list->visualItemRect(list->topLevelItem(2));
    DoubleClick(list->viewport(), third.center());
    QCOMPARE(Operation.ImportedSession, 3);
    QCOMPARE(Log.size(), 2);
    // Polled, so a window deleted once events are processed is also seen as gone.
    QTRY_VERIFY(window.isNull());
    QVERIFY(!Dialogs->SessionsWindow());
    // Still only the warning from the first click: the double click shows no box.
    QCOMPARE(boxes.Texts.size(), 1);
  }

  void ClosingKeepsAnEarlierChoice() {
    Select(ThreeSessions);
    Dialogs->ImportSession();
    QPointer<TFormSessions> window = Dialogs->SessionsWindow();
    auto* list = window->findChild<QTreeWidget*>(QStringLiteral("ListViewSessions"));
    list->topLevelItem(0)->setSelected(true);
    window->findChild<QPushButton*>(QStringLiteral("ButtonImport"))->click();
    // Closing without a new choice leaves session 1, chosen by the Import click, in place.
    window->close();
    QTRY_VERIFY(window.isNull());
    QCOMPARE(Operation.ImportedSession, 1);
  }

  // While a burn runs the drive is the burn's: the windows ask it nothing (a disc query selects write
  // parameters), however they are reached.
  void NoDiscQueriesDuringABurn() {
    Select(Slow);
    const QString tree = Dir.filePath("slowtree");
    QVERIFY(WriteFile(tree + "/big.bin", QByteArray(6 * 1024 * 1024, 'b')));
    TMessageBoxWatcher boxes;
    std::optional<bool> done;
    // The slow recorder takes about three seconds for these 6 MiB, long enough for the three calls
    // below to run during the burn.
    QCOMPARE(StartBurn(*Engines, tree, done), QString());
    QVERIFY(Engines->Data().Busy());
    Dialogs->ShowDiscInformation();
    Dialogs->MediumChanged();
    Dialogs->ImportSession();
    // Busy still holds after the calls, proving they all ran while the burn was active.
    QVERIFY(Engines->Data().Busy());
    const TFormDiscInfo* window = Dialogs->DiscInformationWindow();
    QCOMPARE(ValueOf(window, "LabelMediumValue"), QStringLiteral("???"));
    QCOMPARE(ValueOf(window, "LabelFreeValue"), QStringLiteral("???"));
    QVERIFY(!Dialogs->SessionsWindow());
    QCOMPARE(WaitForBurn(*Engines, done), QString());
    // During the burn the windows showed unknown values without any message box.
    QVERIFY(boxes.Texts.isEmpty());
    // Once it is done, the same commands ask again.
    Dialogs->ShowDiscInformation();
    // The same window, shown again after the burn, now reads the slow recorder's DVD+R.
    QCOMPARE(ValueOf(window, "LabelMediumValue"), QStringLiteral("DVD + R"));
  }

  // The window's Refresh when the disc has gone: values unknown and the insert message.
  void SessionsRefreshWithoutADisc() {
    Select(ThreeSessions);
    TMessageBoxWatcher boxes;
    // Built directly rather than through Dialogs, so its Refresh can be tested apart from
    // ImportSession.
    auto* window = new TFormSessions(*Languages, *Engines, Operation, [this](const QString& line) { Log << line; });
    // The guard becomes null when the window is deleted, which closing is expected to do.
    QPointer<TFormSessions> guard = window;
    window->show();
    window->RefreshSessions();
    QCOMPARE(Rows(window->findChild<QTreeWidget*>()).size(), 3);
    // The selection changes under the open window; Refresh reads whichever drive is selected now.
    Select(NoDisc);
    window->findChild<QPushButton*>(QStringLiteral("ButtonRefresh"))->click();
    QCOMPARE(boxes.Texts, QStringList{"Please insert a Disc!!!"});
    QVERIFY(Rows(window->findChild<QTreeWidget*>()).isEmpty());
    QCOMPARE(ValueOf(window, "LabelFreeValue"), QStringLiteral("???"));
    QCOMPARE(ValueOf(window, "LabelMediumValue"), QStringLiteral("???"));
    window->close();
    QTRY_VERIFY(guard.isNull());
  }
};

// QTEST_MAIN creates the application and runs initTestCase, then init before every test function
// and data row, then cleanupTestCase.
QTEST_MAIN(DiscDialogsTest)
#include "DiscDialogsTest.moc"
