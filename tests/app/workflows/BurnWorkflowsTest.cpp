// The burn workflows end to end: the real compilation of a main window and the real engines over
// virtual recorders in folders made here; the progress window is a double. Each test reads the log
// against the language texts and the disc afterwards with programs of its own (velmarond-cli vrec
// export, osirrox, isoinfo, cd-info).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QStandardPaths>
#include <QtTest>
#include <random>

#include "WorkflowRig.h"
#include "app/compilation/DiscSpace.h"
#include "app/core/Settings.h"
#include "app/workflows/FormSelectBurnMode.h"
#include "app/workflows/WorkflowActions.h"
#include "app/workflows/WorkflowTexts.h"

using namespace velmarond::app;
using namespace velmarond::app::testing;
using Answer = ModalAnswerer::Answer;
namespace vrec = velmarond::vrec;

namespace {

QString MakeFile(const QString& path, qint64 size, unsigned seed) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write a fixture");
  std::mt19937 random(seed);
  QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
  for (char& byte : bytes) byte = static_cast<char>(random());
  file.write(bytes);
  return path;
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a program and gives its standard output; a failure fails the test through the empty text.
QString Run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(120000);
  if (exitCode) *exitCode = process.exitCode();
  if (process.exitCode() != 0) qWarning() << program << arguments << process.readAllStandardError();
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString Cli() { return QStringLiteral(VELMAROND_CLI_BINARY); }

// The output, the last argument, may be in a folder that is not there yet.
bool Ffmpeg(const QString& arguments) {
  QDir().mkpath(QFileInfo(arguments.section(QLatin1Char(' '), -1)).absolutePath());
  return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("ffmpeg -nostdin -v error -y ") + arguments}) == 0;
}

QJsonObject RecorderState(const QString& recorder) {
  return QJsonDocument::fromJson(Run(Cli(), {"vrec", "show", recorder, "--json"}).toUtf8()).object();
}

// The sessions that hold tracks (an appendable disc also lists the empty one that comes next).
QJsonArray RecordedSessions(const QString& recorder) {
  QJsonArray recorded;
  for (const QJsonValue session : RecorderState(recorder)["sessions"].toArray())
    if (!session["tracks"].toArray().isEmpty()) recorded.append(session);
  return recorded;
}

// The last session of the disc, extracted as a reader sees it: the whole disc as an image, read
// from the last session's start.
QString ExtractDisc(const QString& recorder, const QString& work) {
  const QString iso = work + "/exported.iso", tree = work + "/extracted";
  const QJsonArray sessions = RecordedSessions(recorder);
  if (sessions.isEmpty()) return {};
  const int start = sessions.last()["tracks"].toArray().first()["start"].toInt();
  int code = 0;
  Run(Cli(), {"vrec", "export", recorder, "--iso", iso}, &code);
  if (code != 0) return {};
  Run("osirrox", {"-indev", iso, "-load", "sbsector", QString::number(start), "-extract", "/", tree}, &code);
  return code == 0 ? tree : QString();
}

// A log text with its placeholders as wildcards.
QRegularExpression Pattern(const QString& text) {
  QStringList parts = text.split(QRegularExpression(QStringLiteral("<#[^>]*>")));
  for (QString& part : parts) part = QRegularExpression::escape(part);
  return QRegularExpression(QLatin1Char('^') + parts.join(QStringLiteral(".*")) + QLatin1Char('$'));
}

}  // namespace

class BurnWorkflowsTest : public QObject {
  Q_OBJECT
  QTemporaryDir Home;
  std::unique_ptr<QTemporaryDir> Work;
  std::unique_ptr<WorkflowRig> Rig;
  std::unique_ptr<ModalAnswerer> Modals;

  WorkflowRig& MakeRig(const RecorderSpec& spec = {}) {
    Rig.reset();
    Rig = std::make_unique<WorkflowRig>(Home.path(), Work->filePath(QStringLiteral("rec%1").arg(++Recorders)), spec);
    return *Rig;
  }
  int Recorders = 0;
  QString W(const QString& name) const { return Work->filePath(name); }
  QString T(int section, int number, const QStringList& placeholders = {}) const {
    return Rig->Languages().GetLanguageTextWith(section, number, placeholders);
  }
  // The index of the first line at or after `from` that the text (placeholders free) matches; -1 when none.
  int Find(int section, int number, int from = 0) const {
    const QRegularExpression pattern = Pattern(T(section, number));
    for (int i = from; i < Rig->Lines.size(); ++i)
      if (pattern.match(Rig->Lines[i]).hasMatch()) return i;
    return -1;
  }
  bool Has(int section, int number) const { return Find(section, number) >= 0; }
  // The texts appear in this order (others may come between).
  bool InOrder(const QList<QPair<int, int>>& texts) const {
    int at = 0;
    for (const auto& [section, number] : texts) {
      at = Find(section, number, at);
      if (at < 0) {
        qWarning() << "missing in order:" << section << number << Rig->Lines;
        return false;
      }
      ++at;
    }
    return true;
  }
  bool Seen(int section, int number) const {
    for (const QString& seen : Modals->Seen)
      if (seen.contains(T(section, number).section(QLatin1Char('%'), 0, 0).trimmed())) return true;
    return false;
  }
  // A compilation with a folder of a few files, and what each holds.
  QStringList SmallTree(const QString& name) {
    MakeFile(W(name + "/a.txt"), 10000, 1);
    MakeFile(W(name + "/sub/b.bin"), 300000, 2);
    return {name + "/a.txt", name + "/sub/b.bin"};
  }
  void CompareExtracted(const QString& tree, const QString& root, const QStringList& files) {
    for (const QString& file : files) {
      const QString relative = file.mid(file.indexOf(QLatin1Char('/')) + 1);
      QCOMPARE(Read(tree + "/" + root + "/" + relative), Read(W(file)));
    }
  }
  // The verbs of a command line reach the workflows as the main window forwards them.
  static void ConnectVerbs(WorkflowRig& rig) {
    rig.Compilation().SetOthers(std::make_unique<TWorkflowActions>(
        rig.Workflows(), [&rig] { return rig.WindowOpen; },
        std::make_unique<TNoActions>()));
  }
  QString MakeIso(const QString& name, qint64 bigFileBytes) {
    MakeFile(W(name + "-src/big.bin"), bigFileBytes, 7);
    MakeFile(W(name + "-src/small.txt"), 3000, 8);
    int code = 0;
    Run("xorriso", {"-as", "mkisofs", "-quiet", "-R", "-J", "-o", W(name + ".iso"), W(name + "-src")}, &code);
    return code == 0 ? W(name + ".iso") : QString();
  }

 private slots:
  void initTestCase() {
    qputenv("VELMAROND_HOME", Home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    Modals = std::make_unique<ModalAnswerer>();  // the language chooser of the first run
    TFormMasterKVZ first(TProgramFolders::Under(Home.path()), QStringList{});
    first.FormCreate();
    first.close();
  }
  void init() {
    Work = std::make_unique<QTemporaryDir>();
    Modals = std::make_unique<ModalAnswerer>();
  }
  void cleanup() {
    Rig.reset();
    Modals.reset();
    Work.reset();
  }

  void DataBurnIsVerifiedThenEjected() {
    WorkflowRig& rig = MakeRig();
    const QStringList files = SmallTree("photos");
    rig.Add({W("photos")});
    rig.Boxes = {true, true, false};
    const int burns = rig.Settings().DataBurnCount;
    rig.Workflows().StartDataBurn(TDataTarget::Disc);
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(Seen(17, 4));   // burn data?
    QVERIFY(Seen(17, 18));  // close the disc? (the setting is on)
    QVERIFY(rig.Lines.contains(T(11, 6, {"<#filesdirectories>=4"})));
    QVERIFY(InOrder({{11, 7}, {11, 8}, {11, 9}, {11, 10}, {11, 26}, {11, 18}, {11, 30}, {11, 28}}));
    QVERIFY(rig.Lines.contains(T(11, 28, {"<#files>=2", "<#directories>=2"})));
    QVERIFY(!Has(11, 27));
    QCOMPARE(rig.Statuses, (QStringList{T(10, 5), T(10, 9)}));
    QCOMPARE(rig.Modes, (QList<TProgressMode>{TProgressMode::DataBurn, TProgressMode::Verify}));
    QVERIFY(!rig.WindowOpen);
    QCOMPARE(rig.Settings().DataBurnCount, burns + 1);
    const QString recorder = rig.Recorder;
    Rig.reset();
    const QJsonObject state = RecorderState(recorder);
    QCOMPARE(state["tray_open"].toBool(), true);  // ejected after the verification
    QCOMPARE(state["disc_status"].toString(), QStringLiteral("complete"));
    const QString tree = ExtractDisc(recorder, Work->path());
    QVERIFY(!tree.isEmpty());
    CompareExtracted(tree, "photos", files);
  }

  void SecondSessionImportsTheFirst() {
    WorkflowRig& rig = MakeRig();
    rig.Settings().CloseDisc = false;
    MakeFile(W("one/first.txt"), 5000, 3);
    rig.Add({W("one/first.txt")});
    rig.Workflows().StartDataBurn(TDataTarget::Disc);
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(Has(11, 18));
    rig.Compilation().Tree().Clear();
    MakeFile(W("two/second.txt"), 7000, 4);
    rig.Add({W("two/second.txt")});

    // Sessions on the disc and none chosen: the question comes, and No leaves everything as it was.
    const int lines = rig.Lines.size();
    Modals->Queue = {Answer::Yes, Answer::No};
    rig.Workflows().StartDataBurn(TDataTarget::Disc);
    QVERIFY(Seen(17, 23));
    QVERIFY(!rig.Workflows().IsBusy());
    QCOMPARE(rig.Lines.size(), lines);

    Modals->Seen.clear();
    rig.Operation().ImportedSession = 1;
    rig.Workflows().StartDataBurn(TDataTarget::Disc);
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(!Seen(17, 23));
    QCOMPARE(Find(11, 18, lines) > lines, true);
    QCOMPARE(rig.Operation().ImportedSession, 0);  // a write ends the import
    const QString recorder = rig.Recorder;
    Rig.reset();
    QCOMPARE(RecordedSessions(recorder).size(), 2);
    const QString tree = ExtractDisc(recorder, Work->path());
    QCOMPARE(Read(tree + "/first.txt"), Read(W("one/first.txt")));
    QCOMPARE(Read(tree + "/second.txt"), Read(W("two/second.txt")));
  }

  // A source that cannot be opened when the burn starts stays off the disc, with its log line; the
  // rest is burnt.
  void UnreadableSourceIsSkipped() {
    WorkflowRig& rig = MakeRig();
    const QStringList files = SmallTree("photos");
    QString unreadable = MakeFile(W("locked.bin"), 5000, 23);
    QFile::setPermissions(unreadable, {});
    // Root opens any file of its own, but not a kernel setting that is only for writing.
    if (QFile(unreadable).open(QIODevice::ReadOnly)) unreadable = QStringLiteral("/proc/sys/vm/compact_memory");
    if (!QFileInfo(unreadable).isFile() || QFile(unreadable).open(QIODevice::ReadOnly))
      QSKIP("no file here that cannot be opened");
    rig.Add({W("photos"), unreadable});
    rig.Boxes = {false, false, false};
    rig.Workflows().StartDataBurn(TDataTarget::Disc);
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(rig.Lines.contains(T(11, 19, {"<#filename>=" + unreadable})));
    QVERIFY(InOrder({{11, 6}, {11, 19}, {11, 7}, {11, 18}}));
    QVERIFY(!Has(11, 17) && !Has(11, 42));
    const QString recorder = rig.Recorder;
    Rig.reset();
    const QString tree = ExtractDisc(recorder, Work->path());
    QVERIFY(!tree.isEmpty());
    CompareExtracted(tree, "photos", files);
    QVERIFY(!QFileInfo::exists(tree + "/" + QFileInfo(unreadable).fileName()));
  }

  // The image replaces the target only once it is complete, and never replaces a source.
  void IsoBuildReplacesTheTargetOnlyWhenComplete() {
    WorkflowRig& rig = MakeRig({.WithMedium = false});  // no disc: an image build never asks for one
    rig.Settings().DataCacheSizeMB = 2;
    MakeFile(W("src/big.bin"), 24 << 20, 5);
    MakeFile(W("src/a.txt"), 2000, 6);
    QDir().mkpath(W("out"));
    QFile old(W("out/image.iso"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the old image") > 0);
    old.close();
    rig.Add({W("src")});
    QString target;
    rig.Workflows().SetIsoFileChooser([&target](TIsoDialog dialog, const QString&) {
      return dialog == TIsoDialog::Save ? target : QString();
    });

    // A source as the target: refused with its name, the source untouched.
    target = W("src/a.txt");
    const QByteArray source = Read(target);
    rig.Workflows().StartDataBurn(TDataTarget::IsoFile);
    QVERIFY(rig.Lines.contains(T(OwnTextSection, OwnTextIsoTargetIsSource, {"<#filename>=" + target})));
    QVERIFY(Modals->Seen.join('\n').contains(target));
    QVERIFY(rig.Modes.isEmpty());
    QCOMPARE(Read(target), source);

    // Aborted halfway: the old file stays as it was, and nothing else is left beside it.
    target = W("out/image.iso");
    rig.Workflows().StartDataBurn(TDataTarget::IsoFile);
    QVERIFY(rig.Workflows().IsBusy());
    rig.UserAborts();
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(Has(11, 89));
    QCOMPARE(rig.Statuses.last(), T(10, 19));
    QCOMPARE(Read(target), QByteArray("the old image"));
    QCOMPARE(QDir(W("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"image.iso"});

    // Complete: the new image in place of the old one.
    rig.Lines.clear();
    rig.Boxes = {true, true, true};  // an image build is neither verified nor ejected; the shutdown holds
    rig.Workflows().StartDataBurn(TDataTarget::IsoFile);
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(rig.Lines.contains(T(11, 64, {"<#file>=" + target})));
    QVERIFY(InOrder({{11, 6}, {11, 7}, {11, 86}, {11, 8}, {11, 90}}));
    QCOMPARE(rig.Statuses.last(), T(10, 18));
    QCOMPARE(rig.Modes.last(), TProgressMode::ImageBuild);
    QCOMPARE(rig.Shutdowns, 1);
    QCOMPARE(QDir(W("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"image.iso"});
    int code = 0;
    Run("osirrox", {"-indev", target, "-extract", "/", W("iso-tree")}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(Read(W("iso-tree/src/big.bin")), Read(W("src/big.bin")));
  }

  void ImageBurnWritesTheImageFromBlockZero_data() {
    QTest::addColumn<bool>("commandLine");
    QTest::newRow("menu") << false;
    QTest::newRow("BISO command line") << true;
  }
  void ImageBurnWritesTheImageFromBlockZero() {
    QFETCH(bool, commandLine);
    const QString image = MakeIso("img", 1 << 20);
    QVERIFY(!image.isEmpty());
    WorkflowRig& rig = MakeRig();
    rig.Boxes = {true, false, false};  // verify ticked: an image burn is never verified
    if (commandLine) {
      ConnectVerbs(rig);
      QFile list(W("list.txt"));
      QVERIFY(list.open(QIODevice::WriteOnly) && list.write((image + "\n").toUtf8()) > 0);
      list.close();
      rig.Window().ProcessCommandLine("BISO " + W("list.txt"));
    } else {
      rig.Workflows().SetIsoFileChooser([&image](TIsoDialog dialog, const QString&) {
        return dialog == TIsoDialog::Open ? image : QString();
      });
      rig.Workflows().StartDataBurn(TDataTarget::IsoFile);  // a save cancelled first changes nothing
      QVERIFY(rig.Modes.isEmpty());
      rig.Boxes.Eject = true;
      rig.Workflows().StartImageBurn({});
    }
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(Seen(17, 20));
    QVERIFY(rig.Lines.contains(T(11, 63, {"<#file>=" + image})));
    QVERIFY(InOrder({{11, 87}, {11, 95}, {11, 93}, {11, 92}}));
    QCOMPARE(rig.Statuses, QStringList{T(10, 21)});
    QCOMPARE(rig.Modes, QList<TProgressMode>{TProgressMode::ImageBurn});
    QVERIFY(!rig.Operation().ImageBurnMode);
    const QString recorder = rig.Recorder;
    Rig.reset();
    int code = 0;
    Run(Cli(), {"vrec", "export", recorder, "--iso", W("back.iso")}, &code);
    QCOMPARE(code, 0);
    const QByteArray original = Read(image);
    QCOMPARE(Read(W("back.iso")).left(original.size()), original);
    QCOMPARE(RecorderState(recorder)["tray_open"].toBool(), !commandLine);
  }

  void AudioCdFromMp3FlacAndWav() {
    WorkflowRig& rig = MakeRig({.Medium = vrec::MediumKind::CdR});
    // Two sources of one name (their WAV files must not collide), a mono 22050 Hz MP3 and a FLAC,
    // and a CD-format WAV burnt as it is.
    QVERIFY(Ffmpeg("-f lavfi -i sine=frequency=440:duration=2:sample_rate=22050 -ac 1 -c:a libmp3lame " + W("music/a.mp3")));
    QVERIFY(Ffmpeg("-f lavfi -i sine=frequency=660:duration=3:sample_rate=44100 -ac 2 -c:a flac " + W("music/x/a.flac")));
    QVERIFY(Ffmpeg("-f lavfi -i sine=frequency=880:duration=1:sample_rate=44100 -ac 2 -c:a pcm_s16le " + W("music/song.wav")));
    // The WAV folder holds the user's own file, named as a temporary file of the first track would be.
    const QString wavFolder = W("wav") + "/";
    rig.Settings().WavFolder = wavFolder;
    const QString mine = MakeFile(W("wav/01-a.wav"), 1000, 9);
    rig.Add({W("music/a.mp3"), W("music/x/a.flac"), W("music/song.wav")});
    QVERIFY(rig.Compilation().CompilationHasAudioFiles());
    rig.Workflows().StartAudioBurn();
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(Seen(17, 6));
    QVERIFY(InOrder({{11, 99}, {12, 20}, {12, 20}, {12, 20}, {11, 47}, {11, 48}, {11, 49}, {11, 50}, {11, 57}}));
    QVERIFY(rig.Lines.contains(T(12, 20, {"<#file>=song"})));
    // The conversion's window, then the burn's (its buffers and megabytes written).
    QCOMPARE(rig.Modes, (QList<TProgressMode>{TProgressMode::Audio, TProgressMode::Audio}));
    QCOMPARE(rig.AudioBurning, (QList<bool>{false, true}));
    QCOMPARE(rig.Statuses.last(), T(10, 15));
    QCOMPARE(rig.Settings().AudioBurnCount, 1);
    // Only the program's own files went.
    QCOMPARE(QDir(W("wav")).entryList(QDir::Files), QStringList{"01-a.wav"});
    QCOMPARE(Read(mine).size(), 1000);

    const QString recorder = rig.Recorder;
    Rig.reset();
    int code = 0;
    Run(Cli(), {"vrec", "export", recorder, "--cue", W("disc.cue")}, &code);
    QCOMPARE(code, 0);
    const QString info = Run("cd-info", {"--no-device-info", "--no-cddb", "--cue-file", W("disc.cue")});
    // Track lines: "  1: 00:02:00  000000 audio ..."; the lengths show each track's own audio.
    QList<int> starts;
    const QRegularExpression track(QStringLiteral("^\\s*(\\d+): \\d\\d:\\d\\d:\\d\\d\\s+(\\d+) (audio|leadout)"),
                                   QRegularExpression::MultilineOption);
    for (auto match = track.globalMatch(info); match.hasNext();) starts << match.next().captured(2).toInt();
    QCOMPARE(starts.size(), 4);  // three tracks and the lead-out
    const QList<int> seconds = {2, 3, 1};
    for (int i = 0; i < 3; ++i) QVERIFY2(qAbs(starts[i + 1] - starts[i] - seconds[i] * 75) <= 2, qPrintable(info));
  }

  void UndecodableFileStopsTheAudioBurn() {
    WorkflowRig& rig = MakeRig({.Medium = vrec::MediumKind::CdR});
    QVERIFY(Ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -c:a flac " + W("music/good.flac")));
    const QString broken = MakeFile(W("music/broken.mp3"), 20000, 10);
    rig.Settings().WavFolder = W("wav") + "/";
    rig.Add({W("music/good.flac"), broken});
    rig.Workflows().StartAudioBurn();
    QVERIFY(rig.WaitUntilIdle());
    const int line = Find(OwnTextSection, OwnTextCannotConvert);
    QVERIFY(line >= 0);
    QVERIFY(rig.Lines[line].contains(broken));
    QVERIFY(Modals->Seen.join('\n').contains(broken));
    QVERIFY(!Has(11, 47));
    QVERIFY(!rig.WindowOpen);
    QVERIFY(QDir(W("wav")).entryList(QDir::Files).isEmpty());
    const QString recorder = rig.Recorder;
    Rig.reset();
    QCOMPARE(RecorderState(recorder)["disc_status"].toString(), QStringLiteral("blank"));
  }

  // The temporary WAV files are on record from the moment they are made: what an unfinished run
  // leaves behind (an abort keeps them, a crash cannot clean up) goes at the next start, and the
  // user's own WAV files in the folder stay.
  void WavFilesOfAnUnfinishedRunGoAtTheNextStart() {
    WorkflowRig& rig = MakeRig({.Medium = vrec::MediumKind::CdR});
    QVERIFY(Ffmpeg("-f lavfi -i sine=frequency=440:duration=300:sample_rate=22050 -ac 1 -c:a libmp3lame " + W("music/long.mp3")));
    rig.Settings().WavFolder = W("wav") + "/";
    const QString mine = MakeFile(W("wav/mine.wav"), 1000, 22);
    rig.Add({W("music/long.mp3")});
    rig.Workflows().StartAudioBurn();
    const QString made = W("wav/01-long.wav");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(made) || !rig.Workflows().IsBusy(), 60000);
    QVERIFY2(rig.Workflows().RunningOperation() == TRunning::AudioConversion, "the conversion ended before the abort");
    rig.UserAborts();
    QVERIFY(rig.WaitUntilIdle());
    QCOMPARE(rig.Statuses.last(), T(10, 12));
    QVERIFY(QFileInfo::exists(made));  // kept until the next run or the end of the program
    // The next start of the program, as after a crash of this one.
    TFormMasterKVZ next(TProgramFolders::Under(Home.path()), QStringList{});
    next.FormCreate();
    QVERIFY(!QFileInfo::exists(made));
    QCOMPARE(Read(mine).size(), 1000);
    next.close();
  }

  // An audio burn that cannot succeed ends before a file is converted.
  void AudioRefusedBeforeConverting_data() {
    QTest::addColumn<QString>("problem");
    QTest::newRow("more than 99 tracks") << "tracks";
    QTest::newRow("no room in the WAV folder's file system") << "room";
  }
  void AudioRefusedBeforeConverting() {
    QFETCH(QString, problem);
    WorkflowRig& rig = MakeRig({.Medium = vrec::MediumKind::CdR});
    rig.Settings().WavFolder = W("wav") + "/";
    if (problem == "tracks") {
      for (int i = 0; i < 100; ++i) MakeFile(W(QStringLiteral("many/broken%1.mp3").arg(i, 3, 10, QLatin1Char('0'))), 10, 20);
      rig.Add({W("many")});
      rig.Workflows().StartAudioBurn();
      QCOMPARE(rig.Lines, QStringList{T(OwnTextSection, OwnTextTooManyTracks, {"<#value>=100"})});
    } else {
      // The WAV folder on a file system with less room than the one that holds the root: the room
      // of the folder's own file system decides.
      const QStorageInfo root(QStringLiteral("/")), memory(QStringLiteral("/dev/shm"));
      if (!memory.isValid() || memory.rootPath() == root.rootPath() || memory.bytesAvailable() + (1ll << 30) > root.bytesAvailable())
        QSKIP("needs /dev/shm as a file system of its own with less room than /");
      QTemporaryDir shm(QStringLiteral("/dev/shm/velmarond-wav-XXXXXX"));
      rig.Settings().WavFolder = shm.path() + "/";
      const double seconds = (memory.bytesAvailable() + root.bytesAvailable()) / 2.0 / 176400;
      rig.Compilation().SetAudioProbe([seconds](const QString&) { return std::optional<double>(seconds); });
      rig.Add({MakeFile(W("huge.mp3"), 10, 21)});
      rig.Workflows().StartAudioBurn();
      QCOMPARE(rig.Lines, QStringList{T(11, 37)});
      QVERIFY(Seen(11, 37));
    }
    QVERIFY(rig.Modes.isEmpty());
    QVERIFY(!rig.Workflows().IsBusy());
  }

  void Erase_data() {
    QTest::addColumn<bool>("quick");
    QTest::newRow("quick") << true;
    QTest::newRow("full") << false;
  }
  void Erase() {
    QFETCH(bool, quick);
    WorkflowRig& rig = MakeRig({.Medium = vrec::MediumKind::CdRw});
    MakeFile(W("e/data.bin"), 100000, 11);
    rig.Add({W("e/data.bin")});
    rig.Workflows().StartDataBurn(TDataTarget::Disc);
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(Has(11, 18));
    rig.Lines.clear();
    Modals->Seen.clear();
    rig.Settings().QuickErase = quick;
    rig.Boxes = {false, true, false};
    const int erases = rig.Settings().EraseCount;
    rig.Workflows().EraseDisc();
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(Seen(17, quick ? 8 : 10));
    QVERIFY(InOrder({{11, quick ? 12 : 13}, {11, 58}, {11, 15}}));
    QCOMPARE(rig.Statuses.last(), T(10, 2));
    QCOMPARE(rig.Settings().EraseCount, erases + 1);
    const QString recorder = rig.Recorder;
    Rig.reset();
    const QJsonObject state = RecorderState(recorder);
    QCOMPARE(state["disc_status"].toString(), QStringLiteral("blank"));
    QCOMPARE(state["tray_open"].toBool(), true);
  }

  void DiscChecks() {
    {
      WorkflowRig& rig = MakeRig({.WithMedium = false});
      MakeFile(W("c/f.txt"), 10, 12);
      rig.Add({W("c/f.txt")});
      rig.Workflows().StartDataBurn(TDataTarget::Disc);
      QVERIFY(Seen(11, 66));  // please insert a disc
      QVERIFY(rig.Lines.isEmpty());
    }
    {
      WorkflowRig& rig = MakeRig({.Medium = vrec::MediumKind::DvdPlusR});
      rig.Workflows().EraseDisc();
      QCOMPARE(rig.Lines, QStringList{T(11, 11)});
      QVERIFY(!rig.Workflows().IsBusy());
    }
  }

  void VerificationNamesTheCorruptedFile() {
    // Where the files land: the same compilation laid out into an image file first.
    MakeFile(W("v/a.txt"), 20000, 13);
    MakeFile(W("v/b.bin"), 200000, 14);
    MakeFile(W("v/c.txt"), 5000, 15);
    const QStringList files = {W("v/a.txt"), W("v/b.bin"), W("v/c.txt")};
    {
      WorkflowRig& rig = MakeRig({.WithMedium = false});
      rig.Add(files);
      rig.Workflows().SetIsoFileChooser([this](TIsoDialog, const QString&) { return W("probe.iso"); });
      rig.Workflows().StartDataBurn(TDataTarget::IsoFile);
      QVERIFY(rig.WaitUntilIdle());
      QVERIFY(Has(11, 90));
    }
    const QString listing = Run("isoinfo", {"-l", "-i", W("probe.iso")});
    const QRegularExpression entry(QStringLiteral("\\[\\s*(\\d+) \\d+\\]\\s+B\\.BIN"));
    const QRegularExpressionMatch found = entry.match(listing);
    QVERIFY2(found.hasMatch(), qPrintable(listing));
    const int lba = found.captured(1).toInt() + 20;

    WorkflowRig& rig = MakeRig({.Faults = {QStringLiteral("opcode=28 lba=%1-%1 sense=3/11/00 repeat=0").arg(lba).toStdString()}});
    rig.Add(files);
    rig.Boxes = {true, false, false};
    rig.Workflows().StartDataBurn(TDataTarget::Disc);
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(rig.Lines.contains(T(11, 27, {"<#filename>=" + W("v/b.bin"), "<#mediumfilename>=b.bin"})));
    QCOMPARE(rig.Lines.filter(Pattern(T(11, 27))).size(), 1);
    QVERIFY(rig.Lines.contains(T(11, 29, {"<#files>=3", "<#directories>=0"})));
    QVERIFY(!Has(11, 28));
    QCOMPARE(rig.Statuses.last(), T(10, 10));
  }

  // A confirmed abort in each mode: the window goes at once, the engine's end is reported, and
  // nothing follows that the window's boxes asked for.
  void AbortInEachMode_data() {
    QTest::addColumn<int>("running");
    QTest::newRow("data burn") << int(TRunning::DataBurn);
    QTest::newRow("image burn") << int(TRunning::ImageBurn);
    QTest::newRow("verification") << int(TRunning::Verify);
    QTest::newRow("erase") << int(TRunning::Erase);
    QTest::newRow("audio conversion") << int(TRunning::AudioConversion);
    QTest::newRow("audio burn") << int(TRunning::AudioBurn);
  }
  void AbortInEachMode() {
    QFETCH(int, running);
    const auto mode = static_cast<TRunning>(running);
    const bool audio = mode == TRunning::AudioConversion || mode == TRunning::AudioBurn;
    RecorderSpec spec;
    spec.Medium = audio ? vrec::MediumKind::CdR : mode == TRunning::Erase ? vrec::MediumKind::CdRw : vrec::MediumKind::DvdPlusR;
    spec.SpeedKBps = audio || mode == TRunning::Erase ? 706 : 2770;
    if (mode == TRunning::Verify) spec.SpeedKBps = 0;
    WorkflowRig& rig = MakeRig(spec);
    rig.Settings().WavFolder = W("wav") + "/";
    rig.Boxes = {mode == TRunning::Verify, true, true};
    if (mode == TRunning::AudioConversion) {
      QVERIFY(Ffmpeg("-f lavfi -i sine=frequency=440:duration=600:sample_rate=22050 -ac 1 -c:a libmp3lame " + W("long.mp3")));
      rig.Add({W("long.mp3")});
      rig.Workflows().StartAudioBurn();
    } else if (mode == TRunning::AudioBurn) {
      QVERIFY(Ffmpeg("-f lavfi -i sine=frequency=440:duration=20 -ac 2 -c:a flac " + W("song.flac")));
      rig.Add({W("song.flac")});
      rig.Workflows().StartAudioBurn();
    } else if (mode == TRunning::ImageBurn) {
      rig.Workflows().StartImageBurn(MakeIso("abort", 12 << 20));
    } else if (mode == TRunning::Erase) {
      rig.Settings().QuickErase = false;
      rig.Workflows().EraseDisc();
    } else {
      MakeFile(W("d/big.bin"), mode == TRunning::Verify ? (64 << 20) : (12 << 20), 16);
      rig.Add({W("d")});
      rig.Workflows().StartDataBurn(TDataTarget::Disc);
    }
    QElapsedTimer clock;
    clock.start();
    auto started = [&] {
      if (rig.Workflows().RunningOperation() != mode) return false;
      if (mode == TRunning::AudioBurn) return rig.Engines().Audio().BytesWritten > 0;
      if (mode == TRunning::DataBurn || mode == TRunning::ImageBurn) return rig.Engines().Data().SectorsWritten() > 0;
      return true;
    };
    while (!started() && rig.Workflows().IsBusy() && clock.elapsed() < 60000) QTest::qWait(1);
    QVERIFY2(started(), "the operation ended before the abort");
    rig.UserAborts();
    QVERIFY(rig.WaitUntilIdle());
    QVERIFY(!rig.WindowOpen);
    QCOMPARE(rig.Shutdowns, 0);
    switch (mode) {
      case TRunning::DataBurn:
        QVERIFY(Has(11, 17));
        QCOMPARE(rig.Statuses.last(), T(10, 6));
        QVERIFY(!rig.Modes.contains(TProgressMode::Verify));
        break;
      case TRunning::ImageBurn:
        QVERIFY(Has(11, 91));
        QCOMPARE(rig.Statuses.last(), T(10, 22));
        break;
      case TRunning::Verify:
        QVERIFY(!Has(11, 28) && !Has(11, 29));
        break;
      case TRunning::Erase:  // the drive finishes the erase whatever the user says
        QVERIFY(Has(11, 15) || Has(11, 14));
        break;
      case TRunning::AudioConversion:
        QCOMPARE(rig.Statuses.last(), T(10, 12));
        QVERIFY(!Has(11, 47));
        break;
      default:
        QVERIFY(Has(11, 56));
        QCOMPARE(rig.Statuses.last(), T(10, 16));
        break;
    }
    const QString recorder = rig.Recorder;
    Rig.reset();
    QCOMPARE(RecorderState(recorder)["tray_open"].toBool(), false);  // the eject box was ticked
  }

  // The disc actions are refused while an operation runs, also after its window was closed, until
  // its done event has been handled.
  void SecondOperationIsRefused() {
    const QString image = MakeIso("second", 1 << 20);
    WorkflowRig& rig = MakeRig({.SpeedKBps = 2770});
    MakeFile(W("s/big.bin"), 12 << 20, 17);
    rig.Add({W("s")});
    QSignalSpy busy(&rig.Workflows(), &TBurnWorkflows::BusyChanged);
    rig.Workflows().StartDataBurn(TDataTarget::Disc);
    QVERIFY(rig.Workflows().IsBusy());
    const QString refused = T(OwnTextSection, OwnTextOperationRunning);
    const std::function<void()> others[] = {
        [&] { rig.Workflows().StartDataBurn(TDataTarget::Disc); },
        [&] { rig.Workflows().StartDataBurn(TDataTarget::IsoFile); },
        [&] { rig.Workflows().EraseDisc(); },
        [&] { rig.Workflows().StartImageBurn(image); },
        [&] { rig.Workflows().StartAudioBurn(); },
        [&] { rig.Workflows().Eject(); },
        [&] { rig.Workflows().Load(); },
    };
    for (const auto& other : others) {
      const int before = rig.Lines.size();
      other();
      QCOMPARE(rig.Lines.mid(before), QStringList{refused});
    }
    QCOMPARE(rig.Modes.size(), 1);
    QVERIFY(rig.WindowOpen);
    rig.UserAborts();
    QVERIFY(rig.Workflows().IsBusy());  // the engine has not reported its end yet
    const int before = rig.Lines.size();
    rig.Workflows().EraseDisc();
    QCOMPARE(rig.Lines.mid(before), QStringList{refused});
    QVERIFY(rig.WaitUntilIdle());
    QCOMPARE(busy.size(), 2);
    QCOMPARE(busy[0][0].toBool(), true);
    QCOMPARE(busy[1][0].toBool(), false);
  }

  void BurnModeChooser() {
    WorkflowRig& rig = MakeRig();
    auto shown = [] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TFormSelectBurnMode*>(widget); form && form->isVisible()) return form;
      return static_cast<TFormSelectBurnMode*>(nullptr);
    };
    auto open = [&] {
      rig.Workflows().ChooseBurnMode();
      return shown();
    };
    TFormSelectBurnMode* form = open();
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), T(14, 0));
    QCOMPARE(form->findChild<QPushButton*>("ButtonBurnData")->text(), T(14, 1));
    QCOMPARE(form->findChild<QPushButton*>("ButtonBurnAudio")->text(), T(14, 2));
    const int raised = rig.Raised;
    form->findChild<QPushButton*>("ButtonCancel")->click();
    QCOMPARE(rig.Raised, raised + 1);
    form = open();
    QVERIFY(form);
    form->findChild<QPushButton*>("ButtonBurnData")->click();  // an empty compilation: the data burn says so
    QCOMPARE(rig.Lines, QStringList{T(11, 5)});

    // "B" from a command line: the chooser when the compilation holds audio, else the data burn.
    ConnectVerbs(rig);
    rig.Lines.clear();
    rig.Window().ProcessCommandLine("B");
    QCOMPARE(rig.Lines, QStringList{T(11, 5)});
    QVERIFY(Ffmpeg("-f lavfi -i sine=frequency=440:duration=1 -c:a flac " + W("tone.flac")));
    rig.Add({W("tone.flac")});
    QVERIFY(!shown());
    rig.Window().ProcessCommandLine("B");
    QVERIFY(shown());
  }
};

QTEST_MAIN(BurnWorkflowsTest)
#include "BurnWorkflowsTest.moc"
