// The recorder and speed choices of the main window against virtual recorders in temporary folders.

#include <QTemporaryDir>
#include <QtTest>

#include "app/core/DriveEngines.h"
#include "app/core/DriveSelection.h"
#include "app/core/Languages.h"
#include "app/core/Settings.h"
#include "app/workflows/WorkflowHost.h"
#include "device/NoDrivesPlatform.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualPlatform.h"

using namespace velmarond;
using namespace velmarond::app;

namespace {

// Virtual recorders with the platform wrapped so that chosen letters answer like a reader: the drive
// identifies itself but its capabilities page and feature list cannot be read, so it writes nothing.
class TReadersAmongRecorders final : public device::ScsiPlatform {
 public:
  TReadersAmongRecorders(std::vector<std::string> folders, QString readers)
      : Inner(std::move(folders), 'V'), Readers(std::move(readers)) {}
  std::vector<device::DriveRoot> ListDrives() override { return Inner.ListDrives(); }
  device::DriveHandle Open(char letter, device::OpenMode mode) override {
    const device::DriveHandle handle = Inner.Open(letter, mode);
    if (handle != device::InvalidHandle) Letters[handle] = letter;
    return handle;
  }
  void Close(device::DriveHandle handle) override {
    Letters.erase(handle);
    Inner.Close(handle);
  }
  std::optional<device::ScsiAddress> GetScsiAddress(device::DriveHandle handle) override {
    return Inner.GetScsiAddress(handle);
  }
  device::PassThroughResult PassThrough(device::DriveHandle handle, const device::PassThroughRequest& request) override {
    const std::uint8_t opcode = request.Cdb[0];
    const bool abilities = opcode == 0x5A || opcode == 0x1A || opcode == 0x46;
    if (abilities && Readers.contains(QChar(Letters[handle]))) {
      device::PassThroughResult refused;
      refused.CallSucceeded = true;
      refused.ScsiStatus = 0x02;
      refused.Sense[0] = 0x70;
      refused.Sense[2] = 0x05;   // illegal request
      refused.Sense[12] = 0x20;  // invalid command operation code
      refused.SenseLength = 18;
      return refused;
    }
    return Inner.PassThrough(handle, request);
  }
  int LastSystemError() const override { return Inner.LastSystemError(); }

 private:
  vrec::VirtualPlatform Inner;
  QString Readers;
  std::map<device::DriveHandle, char> Letters;
};

struct TFixture {
  QTemporaryDir Folder;
  TSettingsFields Settings;
  TLanguages Texts{Folder.filePath("languages")};
  QStringList Logged;
  std::unique_ptr<TDriveEngines> Engines;
  std::unique_ptr<TDriveSelection> Drives;

  // One recorder per entry: the medium's command-line name, or empty for an empty drive.
  std::vector<std::string> MakeRecorders(const QStringList& media) {
    std::vector<std::string> folders;
    for (int i = 0; i < media.size(); ++i) {
      const std::string folder = Folder.filePath(QStringLiteral("rec%1").arg(i)).toStdString();
      if (!vrec::CreateRecorder(folder, vrec::DriveDescription{})) qFatal("recorder not created");
      if (!media[i].isEmpty()) {
        const auto kind = vrec::ParseMediumKind(media[i].toStdString());
        if (!kind || !vrec::InsertMedium(folder, *kind, {})) qFatal("medium not inserted");
      }
      folders.push_back(folder);
    }
    return folders;
  }
  void Use(std::unique_ptr<device::ScsiPlatform> platform) {
    Drives.reset();
    Engines = std::make_unique<TDriveEngines>(std::move(platform));
    Drives = std::make_unique<TDriveSelection>(*Engines, Settings, Texts, [this](const QString& text) { Logged << text; });
    Drives->InitializeDataDrives();
  }
  void UseRecorders(const QStringList& media) {
    Use(std::make_unique<vrec::VirtualPlatform>(MakeRecorders(media), 'V'));
  }
};

const QString NoBurner = QStringLiteral("Unable to recognize CD/DVD/BLU RAY/HD-DVD burner");

}  // namespace

class DriveSelectionTest : public QObject {
  Q_OBJECT

 private slots:
  void LineForms_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("letter");
    QTest::newRow("virtual recorder") << "1:0:0,V: VIRTUAL VELMAROND VREC 1.00" << "1:0:0,V: VIRTUAL VELMAROND VREC 1.00" << "V";
    QTest::newRow("lower-case letter") << "0:1:0,e: ACME WRITER" << "0:1:0,e: ACME WRITER" << "E";
    QTest::newRow("three-digit adapter of a virtual recorder") << "100:0:0,V: X" << "100:0:0,V: X" << "V";
    QTest::newRow("no address in front") << "E- DRIVE,E" << "E: DRIVE,E" << "E";
    QTest::newRow("no comma") << "0:0:0 X" << "0:0:0 X" << "";
    QTest::newRow("comma at the end") << "0:0:0," << "0:0:0," << "";
    QTest::newRow("too short to change") << "AB" << "AB" << "";
  }
  void LineForms() {
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QFETCH(QString, letter);
    QCOMPARE(DriveDisplayName(line), shown);
    const std::optional<QChar> found = DriveLetterOf(line);
    QCOMPARE(found ? QString(*found) : QString(), letter);
  }

  void WriteSpeedOfAFactor_data() {
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("mediaType");
    QTest::addColumn<int>("kilobytes");
    QTest::newRow("8x on a CD-R") << 8 << 2 << 1412;
    QTest::newRow("8x on a DVD+R") << 8 << 11 << 11080;
    QTest::newRow("2x on a BD-R") << 2 << 14 << 8991;
    QTest::newRow("48x on an unknown medium counts as CD") << 48 << 0 << 8470;
    QTest::newRow("0 is the maximum") << 0 << 11 << 0;
    QTest::newRow("no overflow of the 16-bit field") << 99 << 16 << 65535;
  }
  void WriteSpeedOfAFactor() {
    QFETCH(int, factor);
    QFETCH(int, mediaType);
    QFETCH(int, kilobytes);
    QCOMPARE(int(DataWriteSpeedFor(factor, mediaType)), kilobytes);
  }

  void FactorOfASpeedEntry_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("factor");
    QTest::newRow("probed entry") << "16 X (22,160 KB/s)" << 16;
    QTest::newRow("Max") << "Max" << 0;
    QTest::newRow("None") << "None" << 0;
    QTest::newRow("no number before X") << "Fast X (1 KB/s)" << 0;
  }
  void FactorOfASpeedEntry() {
    QFETCH(QString, entry);
    QFETCH(int, factor);
    QCOMPARE(SpeedFactorOfEntry(entry), factor);
  }

  // The saved index points past the list: the first recorder is taken and shown.
  void SavedIndexBeyondTheList() {
    TFixture f;
    f.UseRecorders({"dvd+r", "cd-r"});
    f.Settings.SelectedDriveIndex = 3;
    QCOMPARE(f.Drives->FillRecorderList(), 0);
    QCOMPARE(f.Settings.SelectedDriveIndex, 0);
    QVERIFY(f.Drives->HasSelection());
    QCOMPARE(*f.Drives->SelectedLetter(), QChar('V'));
    QVERIFY(!f.Logged.contains(NoBurner));
  }

  void SavedRecorderFoundAgain() {
    TFixture f;
    f.UseRecorders({"dvd+r", "cd-r"});
    f.Settings.SelectedDriveIndex = 1;
    QCOMPARE(f.Drives->FillRecorderList(), 1);
    QCOMPARE(*f.Drives->SelectedLetter(), QChar('W'));
  }

  void SavedDriveNoLongerWritesSoTheFirstWriterIsTaken() {
    TFixture f;
    f.Use(std::make_unique<TReadersAmongRecorders>(f.MakeRecorders({"dvd+r", "cd-r", "bd-r"}), "VW"));
    f.Settings.SelectedDriveIndex = 1;
    f.Drives->FillRecorderList();
    QCOMPARE(f.Settings.SelectedDriveIndex, 2);
    QCOMPARE(*f.Drives->SelectedLetter(), QChar('X'));
  }

  void NoWriterIsReported_data() {
    QTest::addColumn<bool>("withReaders");
    QTest::newRow("no drive at all") << false;
    QTest::newRow("readers only") << true;
  }
  void NoWriterIsReported() {
    QFETCH(bool, withReaders);
    TFixture f;
    if (withReaders)
      f.Use(std::make_unique<TReadersAmongRecorders>(f.MakeRecorders({"dvd+r", "cd-r"}), "VW"));
    else
      f.Use(std::make_unique<device::NoDrivesPlatform>());
    f.Drives->FillRecorderList();
    QVERIFY(!f.Drives->HasSelection());
    QVERIFY(f.Logged.contains(NoBurner));
    QVERIFY(f.Drives->SelectedDisplayName().isEmpty());
    QVERIFY(!f.Drives->RecorderFacts());
    // Nothing to probe: the list says so instead of offering speeds.
    QCOMPARE(f.Drives->ProbeSpeeds({}).Entries, QStringList{"None"});
  }

  void SpeedsOfTheInsertedDisc_data() {
    QTest::addColumn<QString>("medium");
    QTest::addColumn<int>("savedFactor");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected");
    // The drive takes the next lower speed it offers for every factor in between: each of its speeds is
    // listed once.
    QTest::newRow("DVD+R, 16x at most")
        << "dvd+r" << 8
        << QStringList{"Max", "16 X (22,160 KB/s)", "12 X (16,620 KB/s)", "8 X (11,080 KB/s)", "4 X (5,540 KB/s)"} << 3;
    QTest::newRow("CD-R by the CD speed")
        << "cd-r" << 0
        << QStringList{"Max", "48 X (8,467 KB/s)", "40 X (7,056 KB/s)", "32 X (5,645 KB/s)", "24 X (4,234 KB/s)",
                       "16 X (2,822 KB/s)"} << 0;
    QTest::newRow("BD-R by the Blu-ray speed")
        << "bd-r" << 6
        << QStringList{"Max", "8 X (35,960 KB/s)", "6 X (26,970 KB/s)", "4 X (17,980 KB/s)", "2 X (8,990 KB/s)"} << 2;
  }
  void SpeedsOfTheInsertedDisc() {
    QFETCH(QString, medium);
    QFETCH(int, savedFactor);
    QFETCH(QStringList, entries);
    QFETCH(int, selected);
    TFixture f;
    f.UseRecorders({medium});
    f.Drives->FillRecorderList();
    f.Settings.SpeedFactor = savedFactor;
    bool waited = false;
    const TSpeedList list = f.Drives->ProbeSpeeds([&] { waited = true; });
    QVERIFY(waited);
    QCOMPARE(list.Entries, entries);
    QCOMPARE(list.Selected, selected);
    QVERIFY(list.Probed);
    QCOMPARE(f.Logged.last(), QStringLiteral("Wait please...checking available write speeds"));
  }

  void ProbeWithoutDisc() {
    TFixture f;
    f.UseRecorders({""});
    f.Drives->FillRecorderList();
    const TSpeedList list = f.Drives->ProbeSpeeds({});
    QCOMPARE(list.Entries, QStringList{"None"});
    QVERIFY(!list.Probed);  // asked again once a disc is in
    QVERIFY(f.Logged.contains("Please insert a writable disk into Burner for checking availables write speeds"));
    QCOMPARE(SpeedFactorOfEntry(list.Entries.first()), 0);
  }

  // The speed reaches the engine before a write and the drive's answer is what gets recorded.
  void ApplyDataSettingsRecordsDriveAndMedium_data() {
    QTest::addColumn<QString>("medium");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("mediaType");
    QTest::addColumn<int>("currentSpeed");
    QTest::newRow("DVD+R at 8x") << "dvd+r" << 8 << 11 << 11080;
    QTest::newRow("DVD+R at the maximum") << "dvd+r" << 0 << 11 << 22160;
    QTest::newRow("CD-RW at 4x: the drive takes 706") << "cd-rw" << 4 << 3 << 706;
  }
  void ApplyDataSettingsRecordsDriveAndMedium() {
    QFETCH(QString, medium);
    QFETCH(int, factor);
    QFETCH(int, mediaType);
    QFETCH(int, currentSpeed);
    TFixture f;
    f.UseRecorders({medium});
    f.Drives->FillRecorderList();
    f.Settings.SpeedFactor = factor;
    f.Settings.CloseDisc = true;
    f.Settings.DataJoliet = false;
    f.Settings.DataRockRidge = false;
    TOperationState operation;
    f.Drives->ApplyDataSettings(operation);
    QCOMPARE(int(operation.CurrentMediaType), mediaType);
    QCOMPARE(int(operation.CurrentWriteSpeedKBs), currentSpeed);
    QVERIFY(f.Engines->Data().FinalizeDisc);
    QVERIFY(!f.Engines->Data().JolietFileSystem());
    QVERIFY(!f.Engines->Data().RockRidge());
  }

  void AudioWriterFollowsTheDataDrive() {
    TFixture f;
    f.UseRecorders({"dvd+r", "cd-r"});
    f.Settings.SelectedDriveIndex = 1;
    f.Drives->FillRecorderList();
    f.Drives->InitializeAudioDrive();
    QCOMPARE(DriveLetterOf(QString::fromStdString(f.Engines->Audio().DeviceID)), std::optional<QChar>('W'));
    f.Settings.SpeedFactor = 8;
    f.Settings.AudioWriteMethod = 1;
    f.Drives->ApplyAudioSettings();
    QCOMPARE(int(f.Engines->Audio().WriteSpeed()), 1412);
    QVERIFY(f.Engines->Audio().WriteMethod == device::TWriteMethod::wmTAO);
    QVERIFY(f.Logged.contains("Internal pass-through (SG_IO) for AUDIO"));
  }

  void RecorderFactsOfTheDisc() {
    TFixture f;
    f.UseRecorders({"dvd+rw", ""});
    f.Drives->FillRecorderList();
    std::optional<TRecorderFacts> facts = f.Drives->RecorderFacts();
    QVERIFY(facts && facts->Ready && facts->Writable);
    QCOMPARE(facts->MediaType, 10);
    QVERIFY(facts->FreeSectors > 2'000'000);
    QVERIFY(f.Drives->ChangeRecorder(1));
    facts = f.Drives->RecorderFacts();
    QVERIFY(facts && !facts->Ready);
  }
};

QTEST_MAIN(DriveSelectionTest)
#include "DriveSelectionTest.moc"
