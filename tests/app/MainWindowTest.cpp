/*
 * Drives TFormMasterKVZ through start-up, settings, languages, cleanup and caption changes without
 * burning anything. A fake dispatcher records each action as a string instead of performing it,
 * and a fake medium monitor emits change signals on demand. initTestCase points VELMAROND_HOME at
 * one temporary folder for the whole run, so every window made by MakeWindow reads and writes its
 * settings, language, temp and wav files there, and later slots see what earlier ones left. Modal
 * dialogs the window opens during FormCreate are answered by AcceptNextDialog, which polls on a
 * timer until the named dialog is active.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include "app/core/FormMasterKVZ.h"
#include "app/core/LanguageFolder.h"
#include "app/core/Languages.h"
#include "app/core/MediumMonitor.h"
#include "app/dialogs/FormSelectLanguage.h"
#include "app/dialogs/FormWarning.h"

using namespace velmarond::app;

namespace {

// Records each action by its ActionName, with the argument in parentheses when it is not empty; a
// medium change on /dev/sr1 becomes "Medium change(/dev/sr1)". Dispatch always reports success,
// and the fake always says there are no audio files and no progress window.
class TFakeDispatcher : public TActionDispatcher {
 public:
  explicit TFakeDispatcher(QStringList& calls) : Calls(calls) {}
  bool Dispatch(TAction action, const QString& argument) override {
    Calls << ActionName(action) + (argument.isEmpty() ? QString() : "(" + argument + ")");
    return true;
  }
  bool CompilationHasAudioFiles() const override { return false; }
  bool BurnProgressWindowExists() const override { return false; }
  // Refers to the test's own list, which lives as long as the test object and so outlives every
  // window and dispatcher made in a slot.
  QStringList& Calls;
};

class TFakeMediumMonitor : public TMediumMonitor {
 public:
  // Emits MediumChanged for the given device node, as a real medium change would.
  void Signal(const QString& node) { emit MediumChanged(node); }
};

// Accepts the next modal dialog with the given object name, and remembers having seen it.
void AcceptNextDialog(const QString& objectName, bool* seen) {
  // Arms a 50 ms timer before the code that opens the dialog runs. The dialog's exec runs its own
  // event loop, so the timer fires while the dialog blocks. If the active modal widget is not the
  // named dialog, the timer re-arms itself and tries again. In the second start of
  // FirstRunThenSecondStart the chooser is never opened, so polling continues and the flag stays
  // false.
  QTimer::singleShot(50, [objectName, seen] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        dialog && dialog->objectName() == objectName) {
      *seen = true;
      // Accepting closes the dialog with the Accepted result, so its exec returns and FormCreate
      // continues.
      dialog->accept();
    } else {
      AcceptNextDialog(objectName, seen);
    }
  });
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
  QTemporaryDir Home;
  // Filled by every TFakeDispatcher made by MakeWindow; slots clear it right before the action
  // they check.
  QStringList Calls;

  // Uses folders under Home, the same folder that VELMAROND_HOME names. The fake dispatcher is
  // installed before the caller runs FormCreate.
  std::unique_ptr<TFormMasterKVZ> MakeWindow(QStringList arguments = {}) {
    auto window = std::make_unique<TFormMasterKVZ>(TProgramFolders::Under(Home.path()), arguments);
    window->SetDispatcher(std::make_unique<TFakeDispatcher>(Calls));
    return window;
  }

 private slots:
  // Runs once before all slots. Test mode sends QStandardPaths to test-only locations.
  void initTestCase() {
    qputenv("VELMAROND_HOME", Home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
  }

  // Without a settings file in Home, FormCreate shows the language chooser, writes VELMAROND.CFG
  // and copies the translations. The second window, built on the same folder, must find that file,
  // skip the chooser and read back the values the first window stored.
  void FirstRunThenSecondStart() {
    bool chooserShown = false;
    AcceptNextDialog("FormSelectLanguage", &chooserShown);
    auto first = MakeWindow();
    first->FormCreate();
    QVERIFY(chooserShown);
    QVERIFY(first->FirstRun());
    QCOMPARE(first->StatusText(), QStringLiteral("Velmarond ready!!!"));
    QVERIFY(first->Log().Html().contains(" - Ready<br>"));
    QVERIFY(QFile::exists(Home.filePath("VELMAROND.CFG")));
    QVERIFY(QFile::exists(Home.filePath("languages/ENGLISH.INI")));
    // The chooser copies every built-in translation, found under its upper-cased name.
    QFile shipped(":/languages/German.ini");
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QCOMPARE(QFileInfo(Home.filePath("languages/GERMAN.INI")).size(), shipped.size());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // 85% of each side of the primary screen, in integer arithmetic. On 1920×1080 this is
    // 1920−288=1632 by 1080−162=918. expandedTo raises either side to the window's minimum size
    // when the screen is smaller.
    const QSize share(screen.width() - screen.width() * 15 / 100, screen.height() - screen.height() * 15 / 100);
    QCOMPARE(first->size(), share.expandedTo(first->minimumSize()));
    QCOMPARE(first->windowTitle(), QStringLiteral("Velmarond DVD Burning  - DRIVE NOT FOUND"));
    // Changed after start-up, so the value can only reach the second window through the save on
    // close.
    first->Settings().EraseCount = 7;
    first->close();

    bool chooserAgain = false;
    AcceptNextDialog("FormSelectLanguage", &chooserAgain);
    auto second = MakeWindow();
    second->FormCreate();
    QVERIFY(!second->FirstRun());
    QCOMPARE(second->Settings().EraseCount, 7);
    // The stored width must equal the width the first window had when it closed.
    QCOMPARE(second->Settings().WindowWidth, std::optional<int>(first->width()));
    QVERIFY(!chooserAgain);
    second->close();
  }

  // A settings file that cannot be replaced keeps its previous contents, and the log says why. A folder
  // stands where the save's temporary file goes, so the save fails whoever runs the test.
  void SettingsThatCannotBeSavedAreReported() {
    bool chooserShown = false;
    AcceptNextDialog("FormSelectLanguage", &chooserShown);
    auto window = MakeWindow();
    window->FormCreate();
    window->SaveSettingsNow();
    const auto contents = [this] {
      QFile file(Home.filePath("VELMAROND.CFG"));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    QVERIFY(!before.isEmpty());
    // A folder with the name of the save's temporary file makes writing that file fail for any
    // user, root included.
    const QString blocker = Home.filePath("VELMAROND.CFG.new");
    QVERIFY(QDir().mkpath(blocker));
    window->Settings().EraseCount = 99;
    window->SaveSettingsInBackground();
    // The save runs in the background, so QTRY_VERIFY keeps polling the log until the message
    // appears or the wait times out.
    QTRY_VERIFY(window->Log().Html().contains("The settings could not be saved: "));
    QVERIFY2(window->Log().Html().contains("VELMAROND.CFG.new"), qPrintable(window->Log().Html().right(300)));
    QCOMPARE(contents(), before);
    // Removes the blocking folder so that later slots can save again.
    QVERIFY(QDir(blocker).removeRecursively());
    window->close();
  }

  // Rows show each language's own name; what is chosen is still the file's name.
  void ChooserShowsOwnNamesAndReturnsFileNames() {
    // Built with a title and file-style names. The first row is current by default, and
    // ChosenLanguage returns the name without the added native name.
    TFormSelectLanguage chooser("Language", {"ENGLISH", "GERMAN", "HEBREW"});
    auto* list = chooser.findChild<QListWidget*>("ListLanguages");
    QVERIFY(list);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("ENGLISH"));
    QCOMPARE(chooser.ChosenLanguage(), QStringLiteral("ENGLISH"));
    // GERMAN is shown with its own name in parentheses. ENGLISH gets nothing added.
    QCOMPARE(list->item(1)->text(), QStringLiteral("GERMAN (Deutsch)"));
    list->setCurrentRow(2);
    QCOMPARE(chooser.ChosenLanguage(), QStringLiteral("HEBREW"));
  }

  void LayoutFollowsTheLanguageDirection() {
    auto window = MakeWindow();
    window->FormCreate();
    const QString folder = Home.filePath("languages");
    // Writes the built-in Arabic and German translations into the language folder, as the chooser
    // would.
    QVERIFY(WriteLanguageFile(folder, "ARABIC", EmbeddedLanguage("ARABIC")).HasValue());
    QVERIFY(WriteLanguageFile(folder, "GERMAN", EmbeddedLanguage("GERMAN")).HasValue());
    // "Arabic" differs in case from the ARABIC file and is still expected to load it.
    // TSaveLanguage::No keeps the choice out of the settings.
    window->LoadLanguage("Arabic", TSaveLanguage::No);
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    QCOMPARE(window->layoutDirection(), Qt::RightToLeft);
    window->LoadLanguage("GERMAN", TSaveLanguage::No);
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QCOMPARE(window->layoutDirection(), Qt::LeftToRight);
    // The layout direction belongs to the whole application, so English is loaded again to leave
    // left-to-right for later slots.
    window->LoadLanguage("ENGLISH", TSaveLanguage::No);
    window->close();
  }

  void ForwardedVerbReachesTheDispatcher() {
    auto window = MakeWindow();
    window->FormCreate();
    Calls.clear();
    // The single-letter verb "E" from the command line must reach the dispatcher as exactly one
    // Erase action.
    window->ProcessCommandLine("E");
    QCOMPARE(Calls, QStringList{"Erase"});
  }

  // Files are made before the window starts. FormCreate empties the temp folder, but in the wav
  // folder it deletes only the files registered as created by the program, so mine.wav stays.
  void TemporaryFilesAndOnlyOurWavFilesAreCleaned() {
    const QString userWav = Home.filePath("wav/mine.wav");
    const QString ourWav = Home.filePath("wav/track01.wav");
    const QString temp = Home.filePath("temp/leftover.bin");
    for (const QString& path : {userWav, ourWav, temp}) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    auto window = MakeWindow();
    // Registered before FormCreate because the cleanup happens inside FormCreate.
    QVERIFY(window->CreatedWavFiles().Register(ourWav));
    window->FormCreate();
    QVERIFY(QFile::exists(userWav));
    QVERIFY(!QFile::exists(ourWav));
    QVERIFY(!QFile::exists(temp));
  }

  void MediumChangeOnlyForTheSelectedDrive() {
    auto window = MakeWindow();
    TFakeMediumMonitor monitor;
    window->SetMediumMonitor(&monitor);
    window->SetSelectedDrive("VIRTUAL RECORDER", "/dev/sr1", 'E');
    Calls.clear();
    // A change on any node other than the selected /dev/sr1 must not reach the dispatcher.
    monitor.Signal("/dev/sr0");
    QVERIFY(Calls.isEmpty());
    monitor.Signal("/dev/sr1");
    QCOMPARE(Calls, QStringList{"Medium change(/dev/sr1)"});
  }

  void ToolbarFollowsTheLayoutSetting() {
    auto window = MakeWindow();
    // Tags are separated by semicolons. " x " and the empty entry are not numbers, 999 matches no
    // action, and the second 7 is a duplicate. That leaves 7, then 2, in the order written.
    window->ApplyToolbarLayout("7; x ;2;999;;7");
    const QList<QAction*> shown = window->findChild<QToolBar*>("ToolBarMain")->actions();
    QCOMPARE(shown, (QList<QAction*>{window->ActionByTag(7), window->ActionByTag(2)}));
  }

  void AddingBracketShowsCountsInTheCaption() {
    auto window = MakeWindow();
    window->FormCreate();
    // Sets the counters directly through the returned references. QTRY_VERIFY waits, because the
    // caption is refreshed later, not at the moment of assignment.
    window->BeginAdding(false);
    window->FilesAdded() = 12;
    window->FoldersAdded() = 3;
    QTRY_VERIFY(window->windowTitle().endsWith(" - Added 12 files and 3 folders"));
    // Ending the bracket removes the counts from the caption.
    window->EndAdding();
    QVERIFY(!window->windowTitle().contains("Added"));
  }

  // One row per button. Only ButtonYes gives a true answer.
  void ConfirmationRecordsTheCheckBoxWhateverCloses_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << "ButtonYes" << true;
    QTest::newRow("no") << "ButtonNo" << false;
    QTest::newRow("cancel") << "ButtonCancel" << false;
  }
  void ConfirmationRecordsTheCheckBoxWhateverCloses() {
    QFETCH(QString, button);
    QFETCH(bool, yes);
    TLanguages languages(Home.filePath("languages"));
    // Runs inside the dialog's modal loop. It checks that the box started ticked, because the last
    // argument of AskConfirmation is true, then unticks it and clicks the row's button.
    QTimer::singleShot(50, [button] {
      QWidget* dialog = QApplication::activeModalWidget();
      QVERIFY(dialog);
      QVERIFY(dialog->findChild<QCheckBox*>("CheckBoxDontShow")->isChecked());  // initialDontShow
      dialog->findChild<QCheckBox*>("CheckBoxDontShow")->setChecked(false);
      dialog->findChild<QPushButton*>(button)->click();
    });
    const TConfirmationAnswer answer = AskConfirmation(languages, "Confirm Delete All", "Delete All items?", true);
    QCOMPARE(answer.Yes, yes);
    // The unticked box is recorded as not suppressed, whichever button closed the dialog.
    QVERIFY(!answer.DontShowAgain);
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
