// The preferences window: which page opens, the copy rules of OK, Apply and Cancel on every page
// (with the settings file written and read back as at the next start), and the special controls.

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QtTest>

#include "DialogFixtures.h"
#include "app/core/Languages.h"
#include "app/core/Settings.h"
#include "app/core/SettingsStore.h"
#include "app/dialogs/FormSettings.h"

using namespace velmarond::app;
using namespace velmarond::app::testing;

namespace {

// The order must match the names array in Press, which is indexed by the enum's value.
enum class TButton { Ok, Apply, Cancel };

// A missing control stops the whole run with its name, rather than letting a test dereference
// null.
template <typename T>
T* Child(QWidget* window, const char* name) {
  auto* child = window->findChild<T*>(QLatin1String(name));
  if (!child) qFatal("no control %s", name);
  return child;
}

// Matches the row's column 0 text exactly; qFatal does not return, so no value is needed after the
// loop.
QTableWidgetItem* WarningRow(QWidget* window, const QString& text) {
  auto* list = Child<QTableWidget>(window, "CheckListWarnings");
  for (int row = 0; row < list->rowCount(); ++row)
    if (list->item(row, 0)->text() == text) return list->item(row, 0);
  qFatal("no warning row %s", qPrintable(text));
}

// Rows are matched by their stored name, not by the shown text, so a translated label still
// matches; if no row matches, the current row stays as it was.
void SelectLanguage(QWidget* window, const QString& name) {
  auto* list = Child<QListWidget>(window, "ListLanguages");
  for (int row = 0; row < list->count(); ++row)
    if (list->item(row)->data(Qt::UserRole).toString() == name) list->setCurrentRow(row);
}

// One control changed on one page, and how its field shows the change.
struct TEdit {
  // Used in the data row tags of CopyRules.
  const char* Name;
  // Acts only on the window's controls, never on the fields.
  std::function<void(QWidget*)> Change;
  // Must be false for the fields before the edit and true once a button copies the controls back;
  // CopyRules checks both.
  std::function<bool(const TSettingsFields&)> Changed;
};

// Built once on first call; CopyRules stores positions in this list as its data, so the order must
// not change between the data and the test function.
const std::vector<TEdit>& Edits() {
  static const std::vector<TEdit> edits = {
      {"general: transparency",
       [](QWidget* w) { Child<QSlider>(w, "TrackBarTransparency")->setValue(200); },
       [](const TSettingsFields& f) { return f.DropWindowAlpha == 55; }},
      {"general: folder sizes",
       [](QWidget* w) { Child<QCheckBox>(w, "CheckBoxShowFolderSize")->setChecked(true); },
       [](const TSettingsFields& f) { return f.ShowFolderSize; }},
      {"general: autoplay",
       [](QWidget* w) { Child<QCheckBox>(w, "CheckBoxInterceptAutoPlay")->setChecked(false); },
       [](const TSettingsFields& f) { return !f.InterceptAutoPlay; }},
      {"language", [](QWidget* w) { SelectLanguage(w, "GERMAN"); },
       [](const TSettingsFields& f) { return f.LanguageName == "GERMAN"; }},
      {"data: Joliet", [](QWidget* w) { Child<QCheckBox>(w, "CheckBoxDataJoliet")->setChecked(false); },
       [](const TSettingsFields& f) { return !f.DataJoliet; }},
      {"data: UDF bridge", [](QWidget* w) { Child<QCheckBox>(w, "CheckBoxDataUDFBridge")->setChecked(true); },
       [](const TSettingsFields& f) { return f.DataUDFBridge; }},
      {"data: Rock Ridge", [](QWidget* w) { Child<QCheckBox>(w, "CheckBoxDataRockRidge")->setChecked(false); },
       [](const TSettingsFields& f) { return !f.DataRockRidge; }},
      {"data: verify", [](QWidget* w) { Child<QCheckBox>(w, "CheckBoxVerifyAfterWrite")->setChecked(true); },
       [](const TSettingsFields& f) { return f.VerifyAfterWrite; }},
      {"data: cache", [](QWidget* w) { Child<QSlider>(w, "TrackBarDataCache")->setValue(100); },
       [](const TSettingsFields& f) { return f.DataCacheSizeMB == 100; }},
      {"data volume: pattern", [](QWidget* w) { Child<QLineEdit>(w, "EditPattern48")->setText("Backup <#increment>"); },
       [](const TSettingsFields& f) { return f.DataVolumeNamePattern == "Backup <#increment>"; }},
      {"data volume: increment", [](QWidget* w) { Child<QSpinBox>(w, "SpinIncrement49")->setValue(99999999); },
       [](const TSettingsFields& f) { return f.DataVolumeIncrement == 99999999; }},
      {"audio: OPC", [](QWidget* w) { Child<QCheckBox>(w, "CheckBoxAudioPerformOPC")->setChecked(false); },
       [](const TSettingsFields& f) { return !f.AudioPerformOPC; }},
      {"audio: cache", [](QWidget* w) { Child<QSlider>(w, "TrackBarAudioCache")->setValue(128); },
       [](const TSettingsFields& f) { return f.AudioCacheSizeMB == 128; }},
      {"audio: write method", [](QWidget* w) { Child<QComboBox>(w, "ComboBoxWriteMethod")->setCurrentIndex(1); },
       [](const TSettingsFields& f) { return f.AudioWriteMethod == 1; }},
      {"audio: pause", [](QWidget* w) { Child<QSpinBox>(w, "SpinPause")->setValue(2000); },
       [](const TSettingsFields& f) { return f.AudioTrackPauseMs == 2000; }},
      {"audio volume: pattern", [](QWidget* w) { Child<QLineEdit>(w, "EditPattern86")->setText("Mix <#yy>"); },
       [](const TSettingsFields& f) { return f.AudioVolumeNamePattern == "Mix <#yy>"; }},
      {"audio volume: increment", [](QWidget* w) { Child<QSpinBox>(w, "SpinIncrement87")->setValue(7); },
       [](const TSettingsFields& f) { return f.AudioVolumeIncrement == 7; }},
      {"CD text: song writer", [](QWidget* w) { Child<QLineEdit>(w, "EditCdText90")->setText("Writer"); },
       [](const TSettingsFields& f) { return f.CDSongWriter == "Writer"; }},
      {"CD text: performer", [](QWidget* w) { Child<QLineEdit>(w, "EditCdText91")->setText("The Band"); },
       [](const TSettingsFields& f) { return f.CDPerformer == "The Band"; }},
      {"CD text: catalogue", [](QWidget* w) { Child<QLineEdit>(w, "EditCdText92")->setText("0123456789012"); },
       [](const TSettingsFields& f) { return f.CDCatalog == "0123456789012"; }},
      {"warnings: delete all", [](QWidget* w) { WarningRow(w, "Delete All items?")->setCheckState(Qt::Unchecked); },
       [](const TSettingsFields& f) {
         // Only that confirmation is silenced.
         int suppressed = 0;
         // Each member pointer from ConfirmationOrder is read through .*, and each Suppressed flag
         // adds 0 or 1, so the total is 1 only when a single confirmation is silenced.
         for (auto member : ConfirmationOrder()) suppressed += (f.*member).Suppressed;
         return f.ConfirmDeleteAll.Suppressed && suppressed == 1;
       }},
      {"warnings: quick erase", [](QWidget* w) { WarningRow(w, "QUICK Erase?")->setCheckState(Qt::Unchecked); },
       [](const TSettingsFields& f) { return f.ConfirmQuickErase.Suppressed && !f.ConfirmNormalErase.Suppressed; }},
  };
  return edits;
}

}  // namespace

// Each test gets a fresh home folder, settings file, language folder and dialog from init; cleanup
// destroys the dialog so no window outlives its test.
class SettingsDialogTest : public QObject {
  Q_OBJECT
  QTemporaryDir Home;
  // Ends in a slash, as the expected WAV folder in WavFolderChooser is this folder plus "wav/".
  QString ProgramFolder;
  std::unique_ptr<TSettingsStore> Store;
  std::unique_ptr<TLanguages> Languages;
  TSettingsFields Fields;
  // Names passed to the language callback, in call order.
  QStringList LanguageLoads;
  // Calls of the save callback; each call also writes the settings file.
  int Saves = 0;
  // Returned by the recorder label callback whenever the window asks, so RecorderLabels changes it
  // before opening.
  TRecorderLabel Recorder;
  std::unique_ptr<TSettingsDialog> Dialog;

  // The settings as the next start reads them from the file.
  TSettingsFields Reloaded() const {
    // A separate store over the same folder rereads the file as the next start would; an
    // unreadable file stops the run.
    TSettingsStore store(ProgramFolder);
    if (!store.LoadSettingsFile(1).Loaded) qFatal("settings file not readable");
    return LoadSettings(store, ProgramFolder);
  }

  // The dialog keeps at most one window, so this may return one already open (see
  // OneWindowAtMost).
  TFormSettings* Open(TSettingsPage page) {
    Dialog->ShowSettings(page);
    return Dialog->Window();
  }

  void Press(TFormSettings* window, TButton button) {
    const char* names[] = {"ButtonOk", "ButtonApply", "ButtonCancel"};
    Child<QPushButton>(window, names[static_cast<int>(button)])->click();
  }

 private slots:
  void init() {
    // removeRecursively deletes the home folder itself as well; the mkpath calls below make it
    // again.
    QDir(Home.path()).removeRecursively();
    ProgramFolder = Home.path() + QStringLiteral("/program/");
    QDir().mkpath(ProgramFolder);
    Store = std::make_unique<TSettingsStore>(ProgramFolder);
    (void)Store->LoadSettingsFile(1);
    Fields = LoadSettings(*Store, ProgramFolder);
    QDir().mkpath(Home.path() + QStringLiteral("/languages"));
    Languages = std::make_unique<TLanguages>(Home.path() + QStringLiteral("/languages/"));
    Languages->SelectLanguage(QStringLiteral("ENGLISH"));
    // A second language file, so the language list has a row to switch to.
    QVERIFY(WriteFile(Languages->LanguagesFolder() + "GERMAN.INI", EmbeddedLanguage(QStringLiteral("GERMAN"))));
    LanguageLoads.clear();
    Saves = 0;
    Recorder = {QStringLiteral("VIRTUAL  VELMAROND VREC  1.00"), QLatin1Char('V')};
    Dialog = std::make_unique<TSettingsDialog>(
        TSettingsHost{Fields, *Languages,
                      [this](const QString& name) {
                        LanguageLoads << name;
                        Languages->SelectLanguage(name);
                        Fields.LanguageName = Languages->LanguageName();
                      },
                      [this] {
                        ++Saves;
                        // Writes Fields to the file so Reloaded reads exactly what was applied; a
                        // failing QVERIFY here returns only from the lambda.
                        QVERIFY(SaveSettings(Fields, QStringLiteral("1.0.0.0"), *Store));
                      },
                      [this] { return Recorder; }},
        nullptr);
  }

  // The dialog goes before init replaces Fields, Languages and Store for the next test.
  void cleanup() { Dialog.reset(); }

  // Three rows per edit, one per button: 22 edits make 66 rows.
  void CopyRules_data() {
    QTest::addColumn<int>("edit");
    QTest::addColumn<TButton>("button");
    for (std::size_t edit = 0; edit < Edits().size(); ++edit) {
      QTest::addRow("%s, OK", Edits()[edit].Name) << int(edit) << TButton::Ok;
      QTest::addRow("%s, Apply", Edits()[edit].Name) << int(edit) << TButton::Apply;
      QTest::addRow("%s, Cancel", Edits()[edit].Name) << int(edit) << TButton::Cancel;
    }
  }
  // Every edit is made with the window opened on the General page, so the controls of all pages
  // exist whichever page is shown; Cancel must copy, save and load nothing, while OK and Apply
  // copy the change, save once, write it to the file and call the language callback once even when
  // the language is unchanged.
  void CopyRules() {
    QFETCH(int, edit);
    QFETCH(TButton, button);
    const TEdit& change = Edits()[static_cast<std::size_t>(edit)];
    QVERIFY2(!change.Changed(Fields), "the field holds the new value before the edit");
    QPointer<TFormSettings> window = Open(TSettingsPage::General);
    change.Change(window);
    QVERIFY2(!change.Changed(Fields), "the field changed before a button was pressed");
    Press(window, button);
    if (button == TButton::Cancel) {
      QVERIFY(!change.Changed(Fields));
      QCOMPARE(Saves, 0);
      QVERIFY(LanguageLoads.isEmpty());
    } else {
      QVERIFY(change.Changed(Fields));
      QCOMPARE(Saves, 1);
      QVERIFY(change.Changed(Reloaded()));
      QCOMPARE(LanguageLoads.size(), 1);
    }
    // Apply leaves the window open, so it is closed here; then both the guard and the dialog must
    // report no window.
    if (button == TButton::Apply) {
      QVERIFY(window && window->isVisible());
      window->close();
    }
    QTRY_VERIFY(window.isNull());
    QVERIFY(!Dialog->Window());
  }

  void DataCacheOfTwelveComesBackAsSixteen() {
    TFormSettings* window = Open(TSettingsPage::DataBurner);
    auto* slider = Child<QSlider>(window, "TrackBarDataCache");
    QCOMPARE(slider->minimum(), 10);
    // The slider goes down to 10, so 12 is a valid position and shows at once on its label.
    slider->setValue(12);
    QCOMPARE(Child<QLabel>(window, "TrackBarDataCacheLabel")->text(), QStringLiteral("12 MByte"));
    Press(window, TButton::Ok);
    QCOMPARE(Fields.DataCacheSizeMB, 12);
    // In memory the value stays 12, but the settings file gives 16 at the next start.
    QCOMPARE(Reloaded().DataCacheSizeMB, 16);
  }

  void TransparencyPositionIsTheOpacitysComplement_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("alpha");
    QTest::newRow("75: the default opacity") << 75 << 180;
    QTest::newRow("0: opaque") << 0 << 255;
    QTest::newRow("230: the most transparent") << 230 << 25;
  }
  void TransparencyPositionIsTheOpacitysComplement() {
    QFETCH(int, position);
    QFETCH(int, alpha);
    // An opacity of 100 puts the slider at 255 - 100 = 155; each row then checks the reverse, e.g.
    // position 75 gives 255 - 75 = 180.
    Fields.DropWindowAlpha = 100;
    TFormSettings* window = Open(TSettingsPage::General);
    auto* slider = Child<QSlider>(window, "TrackBarTransparency");
    QCOMPARE(slider->value(), 155);
    slider->setValue(position);
    Press(window, TButton::Ok);
    QCOMPARE(Fields.DropWindowAlpha, alpha);
  }

  void WavFolderRule_data() {
    QTest::addColumn<QString>("typed");
    // Kept folders end in a slash; "HOME" stands for the temporary home folder in both columns.
    QTest::addColumn<QString>("kept");  // relative to the home folder; empty: the old folder stays
    QTest::newRow("new folder is made") << "HOME/wav two/deeper" << "HOME/wav two/deeper/";
    QTest::newRow("blanks around are not part of it") << "  HOME/spaced  " << "HOME/spaced/";
    QTest::newRow("below a file: cannot be made") << "HOME/a file/wav" << "";
    QTest::newRow("empty box") << "   " << "";
  }
  void WavFolderRule() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    // A regular file, so a folder below it cannot be created and the old folder must stay.
    QVERIFY(WriteFile(Home.filePath("a file"), "not a folder"));
    const QString old = Fields.WavFolder;
    TFormSettings* window = Open(TSettingsPage::AudioBurner);
    Child<QLineEdit>(window, "EditWavFolder")->setText(typed.replace("HOME", Home.path()));
    // Apply saves even when the typed folder is rejected, as Saves is 1 in every row.
    Press(window, TButton::Apply);
    QCOMPARE(Fields.WavFolder, kept.isEmpty() ? old : kept.replace("HOME", Home.path()));
    // Whichever folder is kept must exist: an accepted new one is created.
    QVERIFY(QDir(Fields.WavFolder).exists());
    QCOMPARE(Saves, 1);
  }

  void WavFolderChooser() {
    const QString chosen = Home.filePath("chosen");
    QVERIFY(QDir().mkpath(chosen));
    TFormSettings* window = Open(TSettingsPage::AudioBurner);
    QString caption;
    // The timer fires while the chooser runs its own event loop inside the click below; if no
    // chooser is modal by then, the caption stays empty and the check fails.
    QTimer::singleShot(50, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!chooser) return;
      caption = chooser->windowTitle();
      chooser->setDirectory(chosen);
      QMetaObject::invokeMethod(chooser, "accept");
    });
    Child<QPushButton>(window, "ButtonSelectWavFolder")->click();
    QCOMPARE(caption, QStringLiteral("Select the temporary WAV folder"));
    QCOMPARE(Child<QLineEdit>(window, "EditWavFolder")->text(), chosen + "/");
    // The choice fills only the edit box; the field keeps its start value until OK or Apply.
    QCOMPARE(Fields.WavFolder, ProgramFolder + "wav/");  // only the box until OK or Apply
  }

  void PagesAndCaptions_data() {
    QTest::addColumn<TSettingsPage>("page");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Preferences") << TSettingsPage::General << "Preferences - General";
    QTest::newRow("Language") << TSettingsPage::Language << "Preferences - Language";
    QTest::newRow("volume name help") << TSettingsPage::DataVolume << "Preferences - DATA Volume Name / Info";
    QTest::newRow("warnings") << TSettingsPage::Warnings << "Preferences - Warning Messages";
  }
  void PagesAndCaptions() {
    QFETCH(TSettingsPage, page);
    QFETCH(QString, caption);
    TFormSettings* window = Open(page);
    QVERIFY(window->isVisible() && window->isModal());
    QCOMPARE(window->CurrentPage(), page);
    QTEST(window->windowTitle(), "caption");
    // At the top of the screen, centred across it.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(window->pos().y(), screen.top());
    // Centring divides by 2, so an odd leftover width can put the window one pixel off.
    QVERIFY(qAbs(window->pos().x() - (screen.width() - window->width()) / 2) <= 1);
  }

  void OneWindowAtMost() {
    TFormSettings* first = Open(TSettingsPage::General);
    // Row 4 is the audio burner page, as its caption shows.
    Child<QListWidget>(first, "ListPages")->setCurrentRow(4);
    QCOMPARE(first->windowTitle(), QStringLiteral("Preferences - AUDIO - CD Burner settings"));
    // Asking for another page while the window is open returns the same window and keeps the page
    // the user is on.
    QCOMPARE(Open(TSettingsPage::Language), first);
    QCOMPARE(first->CurrentPage(), TSettingsPage::AudioBurner);
    QPointer<TFormSettings> guard = first;
    Press(first, TButton::Cancel);
    QTRY_VERIFY(guard.isNull());
    // After Cancel closed the window, a new one opens on the requested page.
    TFormSettings* second = Open(TSettingsPage::Language);
    QCOMPARE(second->CurrentPage(), TSettingsPage::Language);
  }

  void WarningListShowsTheTwelveMessages() {
    // A suppressed confirmation must show as an unticked row.
    Fields.ConfirmNewProject.Suppressed = true;
    TFormSettings* window = Open(TSettingsPage::Warnings);
    auto* list = Child<QTableWidget>(window, "CheckListWarnings");
    QCOMPARE(list->rowCount(), 12);
    QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("Show Messages"));
    // Line breaks of the messages become blanks; a suppressed confirmation is an unticked row.
    QCOMPARE(list->item(0, 0)->text().left(15), QStringLiteral("Burn DATA?    T"));
    QCOMPARE(WarningRow(window, "New Compilation, are you sure?")->checkState(), Qt::Unchecked);
    QCOMPARE(WarningRow(window, "Close Disc, are you sure?")->checkState(), Qt::Checked);
    QCOMPARE(list->item(10, 0)->text(), QStringLiteral("New Compilation, are you sure?"));
  }

  void RecorderLabels_data() {
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<QString>("shown");
    QTest::newRow("with a letter") << QChar('V') << "V:";
    QTest::newRow("without") << QChar() << "";
  }
  void RecorderLabels() {
    QFETCH(QChar, letter);
    Recorder.Letter = letter;
    TFormSettings* window = Open(TSettingsPage::DataBurner);
    // Labels 54 and 56 show the recorder name in bold; 55 and 57 show the letter with a colon, or
    // nothing when the letter is null.
    for (const char* name : {"LabelRecorder54", "LabelRecorder56"}) {
      auto* label = Child<QLabel>(window, name);
      QCOMPARE(label->text(), Recorder.Name);
      QVERIFY(label->font().bold());
    }
    QTEST(Child<QLabel>(window, "LabelRecorder55")->text(), "shown");
    QTEST(Child<QLabel>(window, "LabelRecorder57")->text(), "shown");
  }

  // The transports are chosen at start-up: changing the option says so, opening the window does not.
  void TransportOptionExplainsTheRestart() {
    Fields.InternalTransportFirst = false;
    TMessageBoxWatcher boxes;
    TFormSettings* window = Open(TSettingsPage::General);
    // Gives any deferred message box time to appear; none may come from just opening the window.
    QTest::qWait(50);
    QVERIFY(boxes.Texts.isEmpty());
    Child<QCheckBox>(window, "CheckBoxInternalTransportFirst")->setChecked(true);
    // Ticking the option shows the restart message at once, before any button is pressed.
    QCOMPARE(boxes.Texts, QStringList{"To apply ASPI changes please press OK then close and restart Velmarond"});
    Press(window, TButton::Ok);
    QVERIFY(Fields.InternalTransportFirst);
  }

  // Apply switches the language at once: the window that stays open speaks it too.
  void LanguageSwitchReachesTheOpenWindow() {
    TFormSettings* window = Open(TSettingsPage::Language);
    SelectLanguage(window, "GERMAN");
    Press(window, TButton::Apply);
    QCOMPARE(LanguageLoads, QStringList{"GERMAN"});
    // The expected texts come from the German language file itself; the next check makes sure the
    // switch really left English.
    const QString german = Languages->GetLanguageText(3, 0) + " - " + Languages->GetLanguageText(3, 2);
    QVERIFY(!german.startsWith("Preferences"));
    QCOMPARE(window->windowTitle(), german);
    QCOMPARE(Child<QPushButton>(window, "ButtonApply")->text(), Languages->GetLanguageText(3, 63));
    QCOMPARE(Child<QComboBox>(window, "ComboBoxWriteMethod")->itemText(1), Languages->GetLanguageText(41, 3));
  }

  void DoubleClickOnALanguageActsAsOk() {
    QPointer<TFormSettings> window = Open(TSettingsPage::Language);
    // An edit on another page, to show that the double click copies every pending change, not just
    // the language.
    Child<QCheckBox>(window, "CheckBoxShowFolderSize")->setChecked(true);
    auto* list = Child<QListWidget>(window, "ListLanguages");
    SelectLanguage(window, "GERMAN");
    const QRect row = list->visualItemRect(list->currentItem());
    DoubleClick(list->viewport(), row.center());
    QTRY_VERIFY(window.isNull());
    QCOMPARE(Fields.LanguageName, QStringLiteral("GERMAN"));
    QVERIFY(Fields.ShowFolderSize);
    // The double click saves once, as OK does.
    QCOMPARE(Saves, 1);
  }
};

QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
