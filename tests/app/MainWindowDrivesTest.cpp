// The main window with recorders: the first start with the default recorder, the recorder and speed
// lists, the virtual disc menu, the state of the commands, menus and texts after a language change.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "app/compilation/CompilationController.h"
#include "app/compilation/DiscSpaceGauge.h"
#include "app/core/FormMasterKVZ.h"
#include "app/core/LanguageFolder.h"
#include "app/core/Mnemonics.h"
#include "device/LinuxScsiPlatform.h"
#include "platform/CompositePlatform.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualPlatform.h"

using namespace velmarond;
using namespace velmarond::app;

namespace {

// Accepts the first-run language chooser whenever it comes up.
void AcceptLanguageChooser() {
  QTimer::singleShot(50, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        dialog && dialog->objectName() == QLatin1String("FormSelectLanguage"))
      dialog->accept();
    else
      AcceptLanguageChooser();
  });
}

QString CurrentPanelText(TFormMasterKVZ& window) {
  QString text = window.Compilation().Gauge()->CurrentPanel()->toolTip();
  for (QLabel* label : window.Compilation().Gauge()->CurrentPanel()->findChildren<QLabel*>())
    text += QLatin1Char('|') + label->text() + QLatin1Char('|') + label->toolTip();
  return text;
}

// Writes a short CD-format WAV file (one second of silence).
void WriteWav(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  const quint32 data = 44100 * 4;
  QByteArray header("RIFF");
  auto put32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) header.append(char((v >> (8 * i)) & 0xFF)); };
  auto put16 = [&](quint16 v) { header.append(char(v & 0xFF)); header.append(char(v >> 8)); };
  put32(36 + data);
  header.append("WAVEfmt ");
  put32(16); put16(1); put16(2); put32(44100); put32(44100 * 4); put16(4); put16(16);
  header.append("data");
  put32(data);
  file.write(header);
  file.write(QByteArray(int(data), '\0'));
}

}  // namespace

class MainWindowDrivesTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> Home;

  std::unique_ptr<TFormMasterKVZ> MakeWindow(std::unique_ptr<device::ScsiPlatform> platform) {
    auto window = std::make_unique<TFormMasterKVZ>(TProgramFolders::Under(Home->path()), QStringList{});
    window->UsePlatform(std::move(platform));
    AcceptLanguageChooser();
    window->FormCreate();
    return window;
  }
  std::vector<std::string> MakeRecorders(const QStringList& media) {
    std::vector<std::string> folders;
    for (int i = 0; i < media.size(); ++i) {
      const std::string folder = Home->filePath(QStringLiteral("rec%1").arg(i)).toStdString();
      if (!vrec::CreateRecorder(folder, vrec::DriveDescription{})) qFatal("recorder not created");
      if (!media[i].isEmpty() && !vrec::InsertMedium(folder, *vrec::ParseMediumKind(media[i].toStdString()), {}))
        qFatal("medium not inserted");
      folders.push_back(folder);
    }
    return folders;
  }

 private slots:
  void init() {
    Home = std::make_unique<QTemporaryDir>();
    qputenv("VELMAROND_HOME", Home->path().toUtf8());
    qunsetenv("VELMAROND_VIRTUAL_RECORDERS");
  }

  // A new user without drives: the program's own recorder is listed, chosen, and its blank DVD+RW is
  // what the gauge measures against.
  void FirstStartShowsTheDefaultRecorderAndItsBlankDisc() {
    if (!device::LinuxScsiPlatform().ListDrives().empty()) QSKIP("this machine has an optical drive");
    auto window = MakeWindow(platform::MakeSystemPlatform());
    QVERIFY(window->FirstRun());
    QVERIFY(QFile::exists(Home->filePath("recorder")));
    QCOMPARE(window->RecorderList()->count(), 1);
    QCOMPARE(window->RecorderList()->currentIndex(), 0);
    // The line keeps its order in a right-to-left window: it stands between left-to-right marks.
    const QString shown = window->RecorderList()->currentText();
    const QChar leftToRight(0x200E);
    QVERIFY2(shown.startsWith(leftToRight + QStringLiteral("100:0:0,V: ")) && shown.endsWith(leftToRight) &&
                 shown.simplified().contains("VIRTUAL VELMAROND VREC"),
             qPrintable(shown));
    QVERIFY(window->windowTitle().endsWith(" - V:"));
    QVERIFY(window->Log().Html().contains("Internal pass-through (SG_IO) for DATA"));
    const QString panel = CurrentPanelText(*window);
    QVERIFY2(panel.contains("DVD + RW") && panel.contains("0</b> %"), qPrintable(panel));
    QVERIFY(!panel.contains("Ready"));
    QCOMPARE(int(window->Operation().CurrentMediaType), 10);
    QVERIFY(window->VirtualDiscMenu()->menuAction()->isEnabled());
  }

  void RecorderChangeAndSpeedList() {
    auto window = MakeWindow(std::make_unique<vrec::VirtualPlatform>(MakeRecorders({"dvd+r", "cd-r"}), 'V'));
    QCOMPARE(window->RecorderList()->count(), 2);
    window->ProbeSpeedList();
    QVERIFY(window->SpeedListProbed());
    QCOMPARE(window->SpeedList()->itemText(1), QStringLiteral("16 X (22,160 KB/s)"));
    window->SpeedList()->setCurrentIndex(3);
    emit window->SpeedList()->activated(3);
    QCOMPARE(window->Settings().SpeedFactor, 8);

    window->RecorderList()->setCurrentIndex(1);
    emit window->RecorderList()->activated(1);
    QCOMPARE(window->Settings().SelectedDriveIndex, 1);
    QCOMPARE(window->Settings().SpeedFactor, 0);
    QVERIFY(!window->SpeedListProbed());
    QCOMPARE(window->SpeedList()->count(), 1);
    QVERIFY(window->windowTitle().endsWith(" - W:"));
    QCOMPARE(int(window->Operation().CurrentMediaType), 2);
    QVERIFY(CurrentPanelText(*window).contains("CD R"));
    window->ProbeSpeedList();
    QCOMPARE(window->SpeedList()->itemText(1), QStringLiteral("48 X (8,467 KB/s)"));
  }

  // A disc put in or taken out through the menu: the speeds are asked again and the gauge follows.
  void VirtualDiscInsertAndEject() {
    auto window = MakeWindow(std::make_unique<vrec::VirtualPlatform>(MakeRecorders({"dvd+r"}), 'V'));
    window->ProbeSpeedList();
    QVERIFY(window->SpeedListProbed());
    QMenu* insert = window->findChild<QMenu*>("MenuInsertBlankDisc");
    QVERIFY(insert);
    QAction* bdr = nullptr;
    for (QAction* action : insert->actions())
      if (action->text().remove('&') == QLatin1String("BD-R")) bdr = action;
    QVERIFY(bdr);
    bdr->trigger();
    QVERIFY(!window->SpeedListProbed());
    QCOMPARE(window->SpeedList()->count(), 1);
    QVERIFY2(CurrentPanelText(*window).contains("BD R"), qPrintable(CurrentPanelText(*window)));
    QVERIFY(window->Log().Html().contains("A blank BD-R is in the virtual recorder"));
    window->ProbeSpeedList();
    QCOMPARE(window->SpeedList()->itemText(1), QStringLiteral("8 X (35,960 KB/s)"));

    window->findChild<QAction*>("ActionEjectVirtualDisc")->trigger();
    QVERIFY(CurrentPanelText(*window).contains("Ready"));  // "Not Ready"
    window->ProbeSpeedList();
    QCOMPARE(window->SpeedList()->itemText(0), QStringLiteral("None"));
    window->findChild<QAction*>("ActionEjectVirtualDisc")->trigger();
    QVERIFY(window->Log().Html().contains("could not be changed"));
  }

  void CommandStates_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QString>("burnCaption");
    // The disc commands that need no compilation are there whenever no operation runs; the burns of
    // the compilation need files, and the audio burn audio files.
    const QStringList disc = {"Burn image", "Import session", "Erase", "Disc information", "Eject", "Load", "Settings"};
    const QStringList burns = {"Burn Data", "Burn audio", "Save image"};
    QTest::newRow("empty") << "" << QStringList{"New folder", "Add", "Exit", "Open project", "New project"} + disc
                           << burns + QStringList{"Delete all", "Select all", "Save project", "Rename", "Properties"}
                           << "Burn Data";
    QTest::newRow("folders only") << "folder"
                                  << QStringList{"Delete all", "Select all", "Collapse all", "Expand all", "Save project"} + disc
                                  << burns + QStringList{"Rename", "Properties"} << "Burn Data";
    QTest::newRow("audio files") << "wav"
                                 << QStringList{"Delete all", "Select all", "Save project", "New folder",
                                                "Burn Data or MP3 files", "Burn audio", "Save image"} + disc
                                 << QStringList{} << "Burn Data or MP3 files";
  }
  void CommandStates() {
    QFETCH(QString, content);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    QFETCH(QString, burnCaption);
    auto window = MakeWindow(std::make_unique<vrec::VirtualPlatform>(MakeRecorders({"cd-r"}), 'V'));
    if (!content.isEmpty()) {
      const QString folder = Home->filePath("content");
      QVERIFY(QDir().mkpath(folder + "/inner"));
      if (content == "wav") WriteWav(folder + "/track.wav");
      window->Compilation().AddPaths({folder}, TCompilationController::TOrder::AsGiven,
                                     TCompilationController::TPlaylists::Import);
      QTRY_VERIFY(!window->Compilation().Adding());
      window->RefreshCompilationState(TRefresh::Quiet);
    }
    QHash<QString, QAction*> byCaption;
    for (QAction* action : window->findChildren<QAction*>())
      if (!action->text().isEmpty()) byCaption.insert(WithoutMnemonic(action->text()), action);
    for (const QString& caption : enabled) {
      QVERIFY2(byCaption.contains(caption), qPrintable(caption));
      QVERIFY2(byCaption[caption]->isEnabled(), qPrintable(caption + " should be enabled"));
    }
    for (const QString& caption : disabled) {
      QVERIFY2(byCaption.contains(caption), qPrintable(caption));
      QVERIFY2(!byCaption[caption]->isEnabled(), qPrintable(caption + " should be disabled"));
    }
    QVERIFY(byCaption.contains(burnCaption));
    if (content == "wav") QVERIFY(window->HasAudioFiles());
  }

  // No online extras, Help last, every item reachable by its own key, in English and in German.
  void MenusAndMnemonics_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "ENGLISH";
    QTest::newRow("German") << "GERMAN";
  }
  void MenusAndMnemonics() {
    QFETCH(QString, language);
    auto window = MakeWindow(std::make_unique<vrec::VirtualPlatform>(MakeRecorders({"cd-r"}), 'V'));
    QVERIFY(WriteLanguageFile(Home->filePath("languages"), "GERMAN", EmbeddedLanguage("GERMAN")).HasValue());
    window->LoadLanguage(language, TSaveLanguage::No);
    const QList<QAction*> bar = window->menuBar()->actions();
    QCOMPARE(bar.size(), 6);
    QCOMPARE(bar.last()->menu(), window->MainMenu(3));
    QStringList titles;
    for (QAction* entry : bar) titles << entry->text();
    for (QMenu* menu : window->findChildren<QMenu*>()) {
      QSet<QChar> keys;
      for (QAction* item : menu->actions()) {
        if (item->isSeparator() || !item->isVisible() || item->text().contains(" V.")) continue;
        const QString text = item->text();
        QVERIFY2(!text.isEmpty(), qPrintable(menu->objectName()));
        const qsizetype mark = text.indexOf(QRegularExpression("&[^&]"));
        // Medium names share their few letters: a kind whose letters are all taken has no key.
        if (mark < 0 && menu->objectName() == QLatin1String("MenuInsertBlankDisc")) continue;
        QVERIFY2(mark >= 0, qPrintable(text));
        const QChar key = text[mark + 1].toLower();
        QVERIFY2(!keys.contains(key), qPrintable(menu->objectName() + ": " + text));
        keys.insert(key);
        for (const QString& extra : {"Home", "Donate", "Update", "Newsletter", "Shopping", "Print", "Bug report"})
          QVERIFY2(WithoutMnemonic(text) != extra, qPrintable(extra));
      }
    }
    QSet<QChar> titleKeys;
    for (const QString& title : titles) titleKeys.insert(title[title.indexOf('&') + 1].toLower());
    QCOMPARE(titleKeys.size(), 6);
  }

  void ShortcutsFollowDesktopConventions() {
    auto window = MakeWindow(std::make_unique<vrec::VirtualPlatform>(MakeRecorders({"cd-r"}), 'V'));
    QHash<QString, QString> byKeys;
    for (QAction* action : window->findChildren<QAction*>()) {
      for (const QKeySequence& keys : action->shortcuts()) {
        const QString name = keys.toString();
        QVERIFY2(!byKeys.contains(name), qPrintable(name + " twice: " + byKeys[name] + ", " + action->text()));
        byKeys.insert(name, WithoutMnemonic(action->text()));
      }
    }
    QCOMPARE(byKeys.value("Ctrl+Q"), QStringLiteral("Exit"));
    QCOMPARE(byKeys.value("Ctrl+A"), QStringLiteral("Select all"));
    QCOMPARE(byKeys.value("Ctrl+Shift+B"), QStringLiteral("Burn audio"));
    QVERIFY(!byKeys.contains("Ctrl+C"));
    QVERIFY(!byKeys.contains("Ctrl+X"));
  }

  void ToolbarButtonsHaveIcons() {
    auto window = MakeWindow(std::make_unique<vrec::VirtualPlatform>(MakeRecorders({"cd-r"}), 'V'));
    auto* toolbar = window->findChild<QToolBar*>("ToolBarMain");
    QVERIFY(toolbar->actions().size() >= 10);
    for (QAction* action : toolbar->actions()) {
      QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
      QVERIFY2(!action->icon().pixmap(32, 32).isNull(), qPrintable(action->text()));
    }
  }

  void StatusTextFollowsTheLanguage() {
    auto window = MakeWindow(std::make_unique<vrec::VirtualPlatform>(MakeRecorders({"cd-r"}), 'V'));
    QCOMPARE(window->StatusText(), QStringLiteral("Velmarond ready!!!"));
    QVERIFY(WriteLanguageFile(Home->filePath("languages"), "GERMAN", EmbeddedLanguage("GERMAN")).HasValue());
    window->LoadLanguage("GERMAN", TSaveLanguage::No);
    QCOMPARE(window->StatusText(), window->Languages().GetLanguageText(10, 0));
    QVERIFY(window->StatusText() != QStringLiteral("Velmarond ready!!!"));
    window->LoadLanguage("ENGLISH", TSaveLanguage::No);
    QCOMPARE(window->StatusText(), QStringLiteral("Velmarond ready!!!"));
  }
};

QTEST_MAIN(MainWindowDrivesTest)
#include "MainWindowDrivesTest.moc"
