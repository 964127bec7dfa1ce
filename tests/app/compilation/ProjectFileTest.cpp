// Project files: every field of every node and the volume name come back; damaged and truncated
// files are refused without touching anything.

#include <QTemporaryDir>
#include <QtTest>

#include "TreeFixtures.h"
#include "app/compilation/ProjectFile.h"

using namespace velmarond::app;
using namespace velmarond::app::testing;

namespace {

// Saves a sample tree with SaveProject and reads it back with LoadProjectFile, comparing every
// node's data and row. It checks ToDayNumber and FromDayNumber against fixed day counts. It
// damages saved files by cutting or changing bytes, expects a Damaged error, and checks that the
// file is left unchanged. It feeds malformed records to ParseTree and checks the missing-file and
// missing-folder failures. Full derives each field from a seed so nodes differ, SampleTree builds
// the three-level tree, and CompareTrees walks saved and loaded trees in step.
TQueueNodeData Full(const QString& name, bool folder, int seed) {
  TQueueNodeData data;
  data.Name = name;
  // Only a folder with seed 0 gets no source path; that is Inner in SampleTree. Every other path
  // carries ü through the save.
  data.SourcePath = folder && seed == 0 ? QString() : QStringLiteral("/src/ü/") + name;
  data.TypeName = QStringLiteral("Type %1").arg(seed);
  data.Attributes = folder ? AttributeFolder : AttributeArchive | AttributeReadOnly;
  data.Modified = QDateTime(QDate(2026, 3, 1 + seed), QTime(13, 14, 15, 0));
  data.SelectedImageIndex = seed + 1;
  data.ImageIndex = seed + 2;
  // 4294967297 is 2^32 + 1, so file sizes need more than 32 bits to come back.
  data.Size = folder ? 0 : 4294967297LL + seed;
  data.Duration = folder ? -1 : 123.456 + seed;
  data.IsFolder = folder;
  data.IconsResolved = true;
  // The seeds 1, 0, 3, 5, 2, 4 make this flag and IsAudio vary across nodes.
  data.DetailsResolved = seed % 2 == 0;
  data.IsAudio = !folder && seed % 2 == 1;
  return data;
}

// A tree of three levels with a manual folder, audio and non-audio files.
TCompilationTree SampleTree() {
  TCompilationTree tree;
  TQueueNode* a = tree.Add(nullptr, Full("A folder", true, 1)).Node;
  TQueueNode* b = tree.Add(a, Full("Inner", true, 0)).Node;
  tree.Add(b, Full("deep.mp3", false, 3));
  tree.Add(a, Full("song.ogg", false, 5));
  tree.Add(nullptr, Full("top.txt", false, 2));
  // Two names that differ only in case both stay at the top level.
  tree.Add(nullptr, Full("Top.TXT", false, 4));
  return tree;
}

void CompareTrees(const TQueueNode* saved, const TQueueNode* loaded) {
  QCOMPARE(loaded->ChildCount(), saved->ChildCount());
  for (int row = 0; row < saved->ChildCount(); ++row) {
    TQueueNodeData expected = saved->Child(row)->Data;
    expected.IconsResolved = false;  // icons are looked up again after a load
    QCOMPARE(loaded->Child(row)->Data, expected);
    // A loaded child must also know its own position among its siblings.
    QCOMPARE(loaded->Child(row)->Row(), row);
    CompareTrees(saved->Child(row), loaded->Child(row));
  }
}

}  // namespace

class ProjectFileTest : public QObject {
  Q_OBJECT
  QTemporaryDir Dir;

 private slots:
  void RoundTripKeepsEveryField() {
    const TCompilationTree tree = SampleTree();
    const QString path = Dir.filePath("every-field.kvz");
    QVERIFY(SaveProject(path, *tree.Root(), QStringLiteral("My Disc ä")));
    auto loaded = LoadProjectFile(path);
    QVERIFY(std::holds_alternative<TLoadedProject>(loaded));
    TLoadedProject& project = std::get<TLoadedProject>(loaded);
    QCOMPARE(project.VolumeName.value_or(QString()), QStringLiteral("My Disc ä"));
    QVERIFY(project.Root != nullptr);
    CompareTrees(tree.Root(), project.Root.get());
    // After a successful save, no file named path plus .new is left beside it.
    QVERIFY(!QFile::exists(path + ".new"));
  }

  void DayNumbers_data() {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<double>("days");
    QTest::newRow("day zero") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    // Day zero is 1899-12-30, so noon on 1900-01-01 is two days and a half later.
    QTest::newRow("noon 1900-01-01") << QDateTime(QDate(1900, 1, 1), QTime(12, 0)) << 2.5;
    QTest::newRow("2000-01-01 06:00") << QDateTime(QDate(2000, 1, 1), QTime(6, 0)) << 36526.25;
  }
  void DayNumbers() {
    QFETCH(QDateTime, time);
    QFETCH(double, days);
    QCOMPARE(ToDayNumber(time), days);
    if (days != 0) QCOMPARE(FromDayNumber(days), time);
  }

  // Every damaged form is refused as damaged and leaves the file as it was.
  void DamagedFiles_data() {
    QTest::addColumn<int>("cut");    // bytes cut from the end; 0: none
    QTest::addColumn<int>("flip");   // offset from the end of a byte to change; -1: none
    QTest::addColumn<bool>("damaged");
    QTest::newRow("truncated by one byte") << 1 << -1 << true;
    QTest::newRow("truncated to half") << 400 << -1 << true;
    QTest::newRow("one byte changed") << 0 << 30 << true;
  }
  void DamagedFiles() {
    QFETCH(int, cut);
    QFETCH(int, flip);
    QFETCH(bool, damaged);
    const TCompilationTree tree = SampleTree();
    const QString path = Dir.filePath(QStringLiteral("damaged-%1-%2.kvz").arg(cut).arg(flip));
    QVERIFY(SaveProject(path, *tree.Root(), "name"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Needed so cutting 400 bytes leaves some behind and offset 30 from the end lies inside the
    // file.
    QVERIFY(bytes.size() > 400);
    if (cut > 0) bytes.chop(cut);
    // XOR with 0x5a always changes the byte, here the one 30 bytes before the end.
    if (flip >= 0) bytes[bytes.size() - flip] = char(bytes[bytes.size() - flip] ^ 0x5a);
    file.resize(0);
    file.seek(0);
    file.write(bytes);
    file.close();
    auto loaded = LoadProjectFile(path);
    QVERIFY(std::holds_alternative<TProjectError>(loaded));
    QCOMPARE(std::get<TProjectError>(loaded).Kind == TProjectFailure::Damaged, damaged);
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    // The file must still hold exactly the damaged bytes, so the refused load neither rewrote nor
    // removed it.
    QCOMPARE(again.readAll(), bytes);
  }

  // The tree record itself: a parser of outside bytes must refuse what this program never writes.
  void TreeRecordChecks_data() {
    QTest::addColumn<QByteArray>("bytes");
    QByteArray good = SerializeTree(*SampleTree().Root());
    QTest::newRow("empty") << QByteArray();
    // A single trailing zero byte after a good record is refused too.
    QTest::newRow("extra byte") << good + '\0';
    QTest::newRow("cut") << good.left(good.size() - 3);
    QByteArray huge = good;
    huge[0] = char(0xff);  // a child count far beyond the bytes
    QTest::newRow("child count") << huge;
    QByteArray longName = good;
    longName[4 + 3] = char(0x7f);  // the first name's length
    QTest::newRow("name length") << longName;
  }
  void TreeRecordChecks() {
    QFETCH(QByteArray, bytes);
    // Every row is refused, from the empty input up to a name length past the end.
    QVERIFY(!ParseTree(bytes));
  }

  void MissingFileIsUnreadable() {
    auto loaded = LoadProjectFile(Dir.filePath("none.kvz"));
    QVERIFY(std::holds_alternative<TProjectError>(loaded));
    // An absent file counts as unreadable, not damaged.
    QCOMPARE(std::get<TProjectError>(loaded).Kind, TProjectFailure::Unreadable);
  }

  void SaveIntoMissingFolderFails() {
    const TCompilationTree tree = SampleTree();
    // The save fails when the target's folder does not exist; the volume name is left empty.
    QVERIFY(!SaveProject(Dir.filePath("no/such/folder/x.kvz"), *tree.Root(), {}));
  }
};

QTEST_GUILESS_MAIN(ProjectFileTest)
#include "ProjectFileTest.moc"
