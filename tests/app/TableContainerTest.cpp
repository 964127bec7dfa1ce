/*
 * Exercises the table container end to end. SerializeTable and ParseTable must round-trip exactly
 * and refuse any damaged byte sequence. Saving goes through a temporary file that a crash leaves
 * beside an untouched original, loading tells a missing file from a damaged one, and damaged files
 * can be moved aside. The background writer must keep the order of queued saves per file, report
 * each failure through its callback, and write what is still queued when it is destroyed.
 */
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <mutex>

#include "app/core/BackgroundTableWriter.h"
#include "app/core/TableContainer.h"
#include "app/core/TableFile.h"

using namespace velmarond::app;

namespace {

// Three rows covering several awkward values: numbers beyond 32 bits (row 1 holds 999999999995,
// row 2 holds 1999999999995), an empty blob in row 0, blobs with NUL and 0xFF bytes, and text with
// non-ASCII letters, ';', '=' and a line break.
TTable SampleTable() {
  TTable table({{"C", TFieldType::Integer}, {"A", TFieldType::Blob}, {"N", TFieldType::Text}});
  for (int i = 0; i < 3; ++i) {
    const int row = table.AppendRow();
    table.SetValue(row, 0, qint64{-5} + i * 1'000'000'000'000LL);
    table.SetValue(row, 1, QByteArray("\x00\xFF\x10", 3).repeated(i));
    table.SetValue(row, 2, QStringLiteral("Grüße %1 ;=\n").arg(i));
  }
  return table;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

}  // namespace

class TableContainerTest : public QObject {
  Q_OBJECT
 private slots:
  void RoundTripKeepsEveryValueAndOrder() {
    const TTable table = SampleTable();
    auto parsed = ParseTable(SerializeTable(table));
    QVERIFY(parsed.HasValue());
    QCOMPARE(*parsed, table);
  }

  // Each row must be refused on its own. The rows rely on the serialized layout: byte 0 lies in
  // the magic, byte 8 is taken as the version, and bytes 12 to 14 as part of the row count.
  void DamagedBytesAreRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = SerializeTable(SampleTable());
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray badVersion = good;
    badVersion[8] = 9;
    QByteArray flippedPayload = good;
    // Flipping one bit of the second-to-last byte keeps the length right, so only a check of the
    // content can refuse it.
    flippedPayload[good.size() - 2] = static_cast<char>(flippedPayload[good.size() - 2] ^ 0x40);
    QByteArray hugeRowCount = good;
    hugeRowCount[12] = hugeRowCount[13] = hugeRowCount[14] = '\x7F';
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header only, truncated") << good.left(20);
    QTest::newRow("truncated payload") << good.left(good.size() - 1);
    QTest::newRow("extra byte") << good + QByteArray(1, '\0');
    QTest::newRow("wrong magic") << badMagic;
    QTest::newRow("unknown version") << badVersion;
    QTest::newRow("payload changed") << flippedPayload;
    QTest::newRow("row count beyond data") << hugeRowCount;
    // Millions of records of no fields fit in no bytes at all.
    QByteArray recordsWithoutFields = SerializeTable(TTable());
    recordsWithoutFields[14] = '\x7F';
    QTest::newRow("records without fields") << recordsWithoutFields;
  }
  void DamagedBytesAreRefused() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!ParseTable(bytes).HasValue());
  }

  void CrashBeforeRenameLeavesOldFileIntact() {
    QTemporaryDir dir;
    const QString path = dir.filePath("VELMAROND.CFG");
    TTable old = SampleTable();
    QVERIFY(SaveTableToFile(path, old).HasValue());
    TTable changed = old;
    changed.SetValue(0, 2, QStringLiteral("new"));
    // The process dies after writing the temporary file and before the rename.
    auto temporary = WriteTemporaryTableFile(path, changed);
    QVERIFY(temporary.HasValue());
    auto loaded = LoadTableFromFile(path);
    QVERIFY(std::holds_alternative<TTable>(loaded));
    QCOMPARE(std::get<TTable>(loaded), old);
    // The next save replaces the leftover temporary file and succeeds.
    QVERIFY(SaveTableToFile(path, changed).HasValue());
    QCOMPARE(std::get<TTable>(LoadTableFromFile(path)), changed);
    QVERIFY(!QFile::exists(*temporary));
  }

  void LoadTellsMissingFromDamaged() {
    QTemporaryDir dir;
    const QString path = dir.filePath("T");
    // The missing case is checked before any file exists; the same path then holds bytes that are
    // not a table.
    auto missing = LoadTableFromFile(path, 1);
    QCOMPARE(std::get<TLoadError>(missing).Kind, TLoadFailure::Missing);
    WriteBytes(path, "plain text, not a table");
    QCOMPARE(std::get<TLoadError>(LoadTableFromFile(path, 1)).Kind, TLoadFailure::Damaged);
  }

  void DamagedFileIsKeptAside() {
    QTemporaryDir dir;
    const QString path = dir.filePath("VELMAROND.CFG");
    WriteBytes(path, "damaged");
    // The returned path is where the bytes now live; the original name must be free afterwards.
    auto aside = KeepDamagedFileAside(path);
    QVERIFY(aside.HasValue());
    QVERIFY(!QFile::exists(path));
    QFile kept(*aside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("damaged"));
  }
  // Saves handed to the background writer reach the disk in their order, the newest table of a file
  // last; a failure comes with its reason; what still waits when the writer goes is written first.
  void BackgroundSavesKeepTheirOrder() {
    QTemporaryDir dir;
    const QString path = dir.filePath("VELMAROND.CFG"), other = dir.filePath("OTHER.CFG");
    QStringList failures;
    std::mutex failuresGuard;
    // The mutex serialises appends in case the writer calls back from its own thread.
    TBackgroundTableWriter writer([&](const std::string& reason) {
      std::lock_guard lock(failuresGuard);
      failures << QString::fromStdString(reason);
    });
    TTable newest = SampleTable();
    // Twenty saves per file interleave, and only the last table of each path, here "round 19", may
    // end on disk.
    for (int round = 0; round < 20; ++round) {
      newest.SetValue(0, 2, QStringLiteral("round %1").arg(round));
      writer.Save(path, newest);
      writer.Save(other, SampleTable());
    }
    // The missing folder makes this save fail, giving exactly one failure whose reason names the
    // path.
    writer.Save(dir.filePath("no-such-folder/T"), SampleTable());
    writer.Wait();
    QCOMPARE(std::get<TTable>(LoadTableFromFile(path, 1)), newest);
    QCOMPARE(std::get<TTable>(LoadTableFromFile(other, 1)), SampleTable());
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.constFirst().contains(QStringLiteral("no-such-folder")), qPrintable(failures.constFirst()));
  }

  void BackgroundWriterWritesWhatWaitsBeforeItGoes() {
    QTemporaryDir dir;
    const QString path = dir.filePath("VELMAROND.CFG");
    {
      // No callback is given here. Leaving the block destroys the writer, which must still write
      // the queued save before the load below.
      TBackgroundTableWriter writer(nullptr);
      writer.Save(path, SampleTable());
    }
    QCOMPARE(std::get<TTable>(LoadTableFromFile(path, 1)), SampleTable());
  }
};

QTEST_GUILESS_MAIN(TableContainerTest)
#include "TableContainerTest.moc"
