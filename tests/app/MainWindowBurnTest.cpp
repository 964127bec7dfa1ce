// The main window as a user drives it: its own commands start the burn workflows on its own engines,
// the progress window comes and goes, the disc commands wait for the running operation, and the disc
// information and preferences windows open from their commands.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/core/DriveEngines.h"
#include "app/core/FormMasterKVZ.h"
#include "app/core/ProgramFolders.h"
#include "app/dialogs/FormDiscInfo.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualPlatform.h"
#include "workflows/WorkflowRig.h"

namespace velmarond::app {
namespace {

using testing::ModalAnswerer;

enum Command { Burn = 14, DiscInfo = 28, Erase = 36, BurnImage = 66, Preferences = 20 };

class MainWindowBurnTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> Home;
  std::unique_ptr<ModalAnswerer> Modals;

  std::string MakeRecorder(vrec::MediumKind medium, std::uint32_t speedKBps) {
    const std::string folder = Home->filePath(QStringLiteral("rec")).toStdString();
    vrec::DriveDescription drive;
    drive.SpeedKBps = speedKBps;
    if (!vrec::CreateRecorder(folder, drive)) qFatal("recorder not created");
    if (!vrec::InsertMedium(folder, medium, {})) qFatal("medium not inserted");
    return folder;
  }
  std::unique_ptr<TFormMasterKVZ> MakeWindow(const std::string& recorder) {
    auto window = std::make_unique<TFormMasterKVZ>(TProgramFolders::Under(Home->path()), QStringList{});
    window->UsePlatform(std::make_unique<vrec::VirtualPlatform>(std::vector<std::string>{recorder}, 'V'));
    window->FormCreate();
    return window;
  }
  QString AddFolder(TFormMasterKVZ& window) {
    const QString folder = Home->filePath("photos");
    QDir().mkpath(folder + "/sub");
    QFile big(folder + "/sub/big.bin");
    if (!big.open(QIODevice::WriteOnly)) qFatal("no source");
    big.write(QByteArray(6 * 1024 * 1024, 'x'));
    big.close();
    window.Compilation().AddPaths({folder}, TCompilationController::TOrder::AsGiven,
                                  TCompilationController::TPlaylists::Import);
    return folder;
  }

 private slots:
  void init() {
    Home = std::make_unique<QTemporaryDir>();
    qputenv("VELMAROND_HOME", Home->path().toUtf8());
    qunsetenv("VELMAROND_VIRTUAL_RECORDERS");
    Modals = std::make_unique<ModalAnswerer>();  // the first start's language chooser, then every question
  }
  void cleanup() {
    Modals.reset();
    Home.reset();
  }

  // Burn from the window's own command onto a 4x DVD+R: the progress window shows while the burn
  // runs, the disc commands are off until its follow-up has run, and the disc holds the session.
  void BurnCommandBurnsAndHoldsTheDiscCommands() {
    auto window = MakeWindow(MakeRecorder(vrec::MediumKind::DvdPlusR, 5540));
    AddFolder(*window);
    QTRY_VERIFY(!window->Compilation().Adding());
    window->RefreshCompilationState(TRefresh::Quiet);
    QVERIFY(window->ActionByTextIndex(Burn)->isEnabled());
    QVERIFY(window->ActionByTextIndex(Erase)->isEnabled());

    window->ActionByTextIndex(Burn)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window->BurnProgressWindowExists(), 20000);
    QVERIFY(!window->ActionByTextIndex(Erase)->isEnabled());
    QVERIFY(!window->ActionByTextIndex(BurnImage)->isEnabled());
    QVERIFY(!window->ActionByTextIndex(DiscInfo)->isEnabled());
    const QString done = window->Languages().GetLanguageText(11, 18);  // "Burn data process done"
    QTRY_VERIFY_WITH_TIMEOUT(window->Log().Html().contains(done), 60000);
    QTRY_VERIFY(!window->BurnProgressWindowExists());
    QTRY_VERIFY(window->ActionByTextIndex(Erase)->isEnabled());
    QVERIFY(window->ActionByTextIndex(DiscInfo)->isEnabled());
    QVERIFY(window->isVisible());
    QCOMPARE(window->Settings().DataBurnCount, 1);
    QCOMPARE(window->Engines().Data().SessionCount(), 1);

    // The disc information of the burnt disc, from its command.
    window->ActionByTextIndex(DiscInfo)->trigger();
    TFormDiscInfo* info = window->findChild<TFormDiscInfo*>();
    QVERIFY(info && info->isVisible());
    QString shown;
    for (QLabel* label : info->findChildren<QLabel*>()) shown += label->text() + QLatin1Char('|');
    QVERIFY2(shown.contains("DVD + R"), qPrintable(shown));
  }

  // Preferences and Language open the one preferences window on their pages.
  void PreferencesOpenOnTheirPages() {
    auto window = MakeWindow(MakeRecorder(vrec::MediumKind::DvdPlusRw, 0));
    Modals->Seen.clear();
    window->ActionByTextIndex(Preferences)->trigger();
    QTRY_VERIFY(!Modals->Seen.isEmpty());
    const QString general = window->Languages().GetLanguageText(3, 0) + " - " + window->Languages().GetLanguageText(3, 1);
    QVERIFY2(Modals->Seen.first().startsWith(general + "|"), qPrintable(Modals->Seen.first()));
  }
};

}  // namespace
}  // namespace velmarond::app

QTEST_MAIN(velmarond::app::MainWindowBurnTest)
#include "MainWindowBurnTest.moc"
