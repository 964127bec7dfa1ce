// Pieces of the main window without a window: menu mnemonics and the per-user folders.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/core/Mnemonics.h"
#include "app/core/ProgramFolders.h"

using namespace velmarond::app;

// Runs without any window: each slot calls the mnemonic functions or TProgramFolders directly, and
// each slot ending in _data feeds its rows to the slot of the same name.
class MainWindowPartsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs captions with their expected marked form. For "Save", "Settings", "Select all":
  // Save takes s, Settings finds s taken and takes e, and Select all finds s and e taken and takes
  // l. Upper and lower case count as one key, so "Add more" skips A after "add" and takes d.
  // Blanks and signs are passed over. A caption whose letters are all taken, like the final "a",
  // stays unmarked.
  void Mnemonics_data() {
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("distinct first letters") << QStringList{"File", "Edit", "Burner"} << QStringList{"&File", "&Edit", "&Burner"};
    QTest::newRow("taken letters move on") << QStringList{"Save", "Settings", "Select all"}
                                           << QStringList{"&Save", "S&ettings", "Se&lect all"};
    QTest::newRow("letter case does not make a new key") << QStringList{"add", "Add more"} << QStringList{"&add", "A&dd more"};
    QTest::newRow("blanks and signs are skipped") << QStringList{"- x", "(x y)"} << QStringList{"- &x", "(x &y)"};
    // The caption's own ampersand is doubled to "&&" so it shows as one literal character, and the
    // mark goes before R.
    QTest::newRow("an ampersand of the text stays one") << QStringList{"R&D"} << QStringList{"&R&&D"};
    QTest::newRow("a later letter of an earlier caption is still free") << QStringList{"ab", "ba"} << QStringList{"&ab", "&ba"};
    QTest::newRow("nothing left") << QStringList{"ab", "ba", "a"} << QStringList{"&ab", "&ba", "a"};
    QTest::newRow("other scripts") << QStringList{"Файл", "Фото"} << QStringList{"&Файл", "Ф&ото"};
  }
  // Checks both directions: WithMnemonics marks the whole list at once, then WithoutMnemonic must
  // turn each marked caption back into its original, including "&R&&D" to "R&D" and an unmarked
  // caption to itself.
  void Mnemonics() {
    QFETCH(QStringList, captions);
    QFETCH(QStringList, marked);
    QCOMPARE(WithMnemonics(captions), marked);
    for (int i = 0; i < captions.size(); ++i) QCOMPARE(WithoutMnemonic(marked[i]), captions[i]);
  }

  // An empty home value leaves VELMAROND_HOME unset. "~" in the expected paths is replaced with
  // the real home folder in Folders. Relative XDG values fall back to folders under home.
  // VELMAROND_HOME overrides all three XDG values and serves as both the settings and the data
  // folder.
  void Folders_data() {
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("cache");
    QTest::addColumn<QStringList>("expected");  // settings, data, temp, languages
    QTest::newRow("XDG variables") << "" << "/x/conf" << "/x/data" << "/x/cache"
                                   << QStringList{"/x/conf/velmarond/", "/x/data/velmarond/", "/x/cache/velmarond/temp/",
                                                  "/x/data/velmarond/languages/"};
    QTest::newRow("relative XDG values are ignored") << "" << "conf" << "data" << "cache"
                                                     << QStringList{"~/.config/velmarond/", "~/.local/share/velmarond/",
                                                                    "~/.cache/velmarond/temp/", "~/.local/share/velmarond/languages/"};
    QTest::newRow("VELMAROND_HOME holds everything") << "/t/vh" << "/x/conf" << "/x/data" << "/x/cache"
                                                     << QStringList{"/t/vh/", "/t/vh/", "/t/vh/temp/", "/t/vh/languages/"};
  }
  void Folders() {
    QFETCH(QString, home);
    QFETCH(QString, config);
    QFETCH(QString, data);
    QFETCH(QString, cache);
    QFETCH(QStringList, expected);
    // An empty value unsets the variable rather than setting it empty, so a value left by the
    // previous row cannot leak into this one; the environment is shared by the whole process.
    const auto set = [](const char* name, const QString& value) {
      if (value.isEmpty()) qunsetenv(name); else qputenv(name, value.toUtf8());
    };
    set("VELMAROND_HOME", home);
    set("XDG_CONFIG_HOME", config);
    set("XDG_DATA_HOME", data);
    set("XDG_CACHE_HOME", cache);
    // FromEnvironment reads the variables when it is called, so it must come after the four set
    // calls.
    const TProgramFolders folders = TProgramFolders::FromEnvironment();
    const QStringList got = {folders.ConfigFolder, folders.ProgramFolder, folders.TempFolder, folders.LanguagesFolder};
    QStringList want;
    // Copies the path first because QString::replace changes the string in place and path is a
    // const reference.
    for (const QString& path : expected) want << QString(path).replace("~", QDir::homePath());
    QCOMPARE(got, want);
  }

  // The settings file of an older version, kept with the data, moves over once and is never overwritten.
  void OldSettingsFileMovesOnce() {
    // The temporary folder and everything under it are removed when root goes out of scope.
    QTemporaryDir root;
    TProgramFolders folders = TProgramFolders::Under(root.filePath("data"));
    // Points the settings folder away from the data folder; the last check shows that when both
    // are the same folder, nothing is moved.
    folders.ConfigFolder = root.filePath("config/");
    // The data folder must exist before the old file can be written into it.
    QVERIFY(QDir().mkpath(folders.ProgramFolder));
    const auto write = [](const QString& path, const QByteArray& bytes) {
      QFile file(path);
      // True only when the file opens and every byte is written.
      return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(folders.ProgramFolder + "VELMAROND.CFG", "old"));
    QVERIFY(folders.MoveOldSettingsFile());
    QVERIFY(!QFile::exists(folders.ProgramFolder + "VELMAROND.CFG"));
    QFile moved(folders.ConfigFolder + "VELMAROND.CFG");
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), QByteArray("old"));
    // Closed before reopening, because open on a QFile that is already open fails.
    moved.close();
    QVERIFY(write(folders.ProgramFolder + "VELMAROND.CFG", "older"));
    // With a settings file already in the config folder, a second move returns false. The kept
    // file still reads "old", and the newer "older" copy is not moved over it.
    QVERIFY(!folders.MoveOldSettingsFile());
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), QByteArray("old"));
    // One folder for both: nothing to move.
    QVERIFY(!TProgramFolders::Under(root.filePath("data")).MoveOldSettingsFile());
  }
};

QTEST_MAIN(MainWindowPartsTest)
#include "MainWindowPartsTest.moc"
