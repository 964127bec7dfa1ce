// The tree handed to the data engine gives the same image as `velmarond-cli iso` of the same
// files: same names, same tree, same contents, byte for byte apart from the volume's own dates.

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "TreeFixtures.h"
#include "app/compilation/CompilationAdder.h"
#include "app/compilation/EngineHandOver.h"
#include "device/EventDispatch.h"
#include "device/NoDrivesPlatform.h"
#include "image/VOVIRavadeZer.h"
#include "writer/WriteThread.h"

using namespace velmarond;
using namespace velmarond::app;
using namespace velmarond::app::testing;

namespace {

// Checks that a tree built through TCompilationAdder and passed to the data engine with
// HandOverToEngine writes the same image as velmarond-cli iso given the same two inputs. The
// source folder holds names that differ only in case, a dot file, a name with blanks, a name with
// a backslash, and a folder whose only entry is .keep; a lone file sits beside it. Both images are
// read whole and compared after WithoutVolumeDates blanks the build times in each.
constexpr qint64 Sector = 2048;

// The volume descriptors' creation and modification dates (bytes 813..846 of each descriptor from
// sector 16 to the terminator) are the time of the build; blank them.
QByteArray WithoutVolumeDates(QByteArray image) {
  // Descriptors start at sector 16; the loop stops before a sector that would run past the image's
  // end.
  for (qint64 sector = 16; (sector + 1) * Sector <= image.size(); ++sector) {
    const qint64 at = sector * Sector;
    // Type 255 is the set terminator, so sectors after it, file data included, are left as they
    // are.
    if (static_cast<unsigned char>(image[at]) == 255) break;
    // These 34 bytes are the creation date at 813 and the modification date at 830, 17 bytes each.
    for (qint64 i = 813; i < 847; ++i) image[at + i] = 0;
  }
  return image;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // An unopenable file gives an empty array, which then fails the size check below.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class HandOverTest : public QObject {
  Q_OBJECT
  QTemporaryDir Dir;

 private slots:
  void SameImageAsTheCommandLine() {
    const QString source = Dir.filePath("source");
    MakeFile(source + "/Readme.txt", 10);
    MakeFile(source + "/README.TXT", 20);
    MakeFile(source + "/.dotfile", 3);
    MakeFile(source + "/docs/manual with blanks.pdf", 70000);
    MakeFile(source + "/docs/deeper/x\\y.dat", 5000);
    MakeFile(source + "/empty/.keep");
    // MakeFile leaves files sparse and zero-filled; writing 'q' bytes gives this file contents
    // that differ from zeros.
    QFile content(source + "/docs/deeper/x\\y.dat");
    QVERIFY(content.open(QIODevice::WriteOnly));
    content.write(QByteArray(5000, 'q'));
    content.close();
    const QString single = MakeFile(Dir.filePath("single.bin"), 4097);

    TCompilationTree tree;
    TCompilationAdder adder(tree);
    QSignalSpy finished(&adder, &TCompilationAdder::Finished);
    adder.Add({source, single});
    // The adder works asynchronously, so the tree is complete only after Finished.
    QVERIFY(finished.wait(20000));

    QueueDispatch dispatch;
    writer::TFileWriterFactory writers;
    device::NoDrivesPlatform noDrives;
    image::VOVIRavadeZer engine(dispatch, writers, noDrives);
    engine.ClearAll();
    const auto counts = HandOverToEngine(tree, engine);
    QVERIFY2(counts, counts ? "" : counts.GetError().Text.c_str());
    // Readme.txt, README.TXT, .dotfile, manual with blanks.pdf, x\y.dat, .keep and single.bin make
    // 7.
    QCOMPARE(counts->Files, 7);
    // source, docs, deeper and empty make 4.
    QCOMPARE(counts->Folders, 4);
    // Matches the --volume SAME given to the command line.
    engine.SetVolumeID("SAME");
    QVERIFY(engine.PrepareImage());
    std::optional<bool> failed;
    // The following loop drains the dispatch queue in 50 ms slices until this callback has set
    // failed.
    engine.OnWriteDone = [&failed](image::VOVIRavadeZer&, std::uint8_t, bool writeFailed) { failed = writeFailed; };
    const QString fromTree = Dir.filePath("tree.iso");
    QVERIFY(engine.SaveImageFile(fromTree.toStdString()));
    while (!failed) dispatch.DrainFor(std::chrono::milliseconds(50));
    QVERIFY(!*failed);

    const QString fromCli = Dir.filePath("cli.iso");
    QProcess cli;
    cli.start(QStringLiteral(VELMAROND_CLI_BINARY), {"iso", "-o", fromCli, "--volume", "SAME", source, single});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);

    const QByteArray a = ReadAll(fromTree);
    const QByteArray b = ReadAll(fromCli);
    // More than 16 sectors means there is a descriptor area for WithoutVolumeDates to blank.
    QVERIFY(a.size() > 16 * Sector);
    QCOMPARE(a.size(), b.size());
    QVERIFY(WithoutVolumeDates(a) == WithoutVolumeDates(b));
  }
};

QTEST_GUILESS_MAIN(HandOverTest)
#include "HandOverTest.moc"
