// Adding real folders: what is taken, what is skipped and said, and that nothing blocks or hangs.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "TreeFixtures.h"
#include "app/compilation/CompilationAdder.h"
#include "app/compilation/LogTexts.h"
#include "app/compilation/Playlists.h"

using namespace velmarond::app;
using namespace velmarond::app::testing;

namespace {

// One add with its own tree. The tree and the adder log into the same list, and Files and Folders
// count what the adder reports as taken. Tree is declared before Adder, so it exists when Adder is
// built with it.
struct TAddRun {
  TCompilationTree Tree;
  TLogLines Log;
  TCompilationAdder Adder{Tree};
  int Files = 0;
  int Folders = 0;

  TAddRun() {
    Tree.SetLog(Log.Sink());
    Adder.SetLog(Log.Sink());
    Adder.SetCounted([this](TEntryKind kind) { ++(kind == TEntryKind::File ? Files : Folders); });
  }
  // False when the add did not end within the time (a hang).
  bool AddAndWait(const QStringList& paths) {
    // The spy is set up before Add so that a Finished sent during Add itself is not missed. An add
    // that is no longer busy right after Add needs no waiting.
    QSignalSpy finished(&Adder, &TCompilationAdder::Finished);
    Adder.Add(paths);
    return !Adder.Busy() || finished.wait(20000);
  }
  // Looks up a top-level entry of the compilation by name.
  const TQueueNode* Top(const QString& name) const { return Tree.Root()->ChildNamed(name); }
};

}  // namespace

class CompilationAdderTest : public QObject {
  Q_OBJECT
  QTemporaryDir Dir;

  QString Path(const QString& relative) const { return Dir.filePath(relative); }

 private slots:
  void SameFolderTwiceAddsItOnce() {
    MakeFile(Path("twice/a.txt"), 3);
    MakeFile(Path("twice/sub/b.txt"), 4);
    TAddRun run;
    QVERIFY(run.AddAndWait({Path("twice")}));
    // The second add of the same folder must change nothing. The totals stay at 3 + 4 = 7 bytes in
    // two files, and the counters still show two files and two folders (twice and sub), so the
    // repeat counted nothing.
    QVERIFY(run.AddAndWait({Path("twice")}));
    QCOMPARE(ChildNames(run.Tree.Root()), QStringList{"twice"});
    QCOMPARE(ChildNames(run.Top("twice")), (QStringList{"a.txt", "sub"}));
    QCOMPARE(run.Tree.Totals().FileCount, 2);
    QCOMPARE(run.Tree.Totals().TotalSize, qint64(7));
    QCOMPARE(run.Files, 2);
    QCOMPARE(run.Folders, 2);
  }

  // Linux folders: dot-files are ordinary files, a link back into its ancestry is skipped as a
  // cycle, FIFOs and sockets are said and never opened (opening a FIFO would block for ever), a
  // dangling link is said, a link to a file is that file.
  void LinuxFolderContents() {
    const QString root = Path("linux");
    MakeFile(root + "/.hidden", 1);
    MakeFile(root + "/.config/settings", 2);
    MakeFile(root + "/plain.txt", 5);
    MakeFile(root + "/Plain.TXT", 6);
    QDir().mkpath(root + "/sub");
    // sub/loop points back at the linux folder itself, its own ancestor.
    QVERIFY(QFile::link(root, root + "/sub/loop"));
    QVERIFY(QFile::link(root + "/plain.txt", root + "/link.txt"));
    QVERIFY(QFile::link(root + "/nowhere", root + "/dangling"));
    QCOMPARE(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(root + "/socket");
    // The address is zeroed, so copying at most one byte less than the buffer keeps the path
    // terminated.
    std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
    QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    TAddRun run;
    QVERIFY(run.AddAndWait({root}));
    ::close(sock);
    // Names are kept in byte order, capitals before lower case, and plain.txt and Plain.TXT stay
    // two entries; loop, dangling, pipe and socket are absent.
    QCOMPARE(ChildNames(run.Top("linux")), (QStringList{".config", ".hidden", "Plain.TXT", "link.txt", "plain.txt", "sub"}));
    QCOMPARE(run.Top("linux")->ChildNamed("link.txt")->Data.Size, qint64(5));
    QCOMPARE(run.Top("linux")->ChildNamed("sub")->ChildCount(), 0);
    QList<int> numbers = run.Log.Numbers();
    // Sorting makes the check independent of log order. The expected list is therefore written in
    // ascending order of these constants: pipe and socket, the loop, the dangling link.
    std::sort(numbers.begin(), numbers.end());
    QCOMPARE(numbers, (QList<int>{TextSpecialFileSkipped, TextSpecialFileSkipped, TextLinkCycleSkipped, TextCannotRead}));
  }

  void RelativePathsBecomeFull() {
    MakeFile(Path("relative/r.txt"), 2);
    const QString saved = QDir::currentPath();
    // Add is called while the current folder points into the test data, and the folder is restored
    // before waiting, so relative paths must already be made full inside Add.
    QDir::setCurrent(Path("relative"));
    TAddRun run;
    run.Adder.Add({"r.txt", "./../relative/"});
    QDir::setCurrent(saved);
    // The empty add only waits for the one still running.
    QVERIFY(run.AddAndWait({}));
    QCOMPARE(run.Top("r.txt")->Data.SourcePath, Path("relative/r.txt"));
    QCOMPARE(run.Top("relative")->Data.SourcePath, Path("relative"));
    // r.txt appears twice: once at the top and once inside relative.
    QCOMPARE(ChildNames(run.Top("relative")), QStringList{"r.txt"});
  }

  void FifoGivenByName() {
    const QString fifo = Path("named-pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TAddRun run;
    QVERIFY(run.AddAndWait({fifo}));
    QVERIFY(run.Tree.IsEmpty());
    QCOMPARE(run.Log.Numbers(), QList<int>{TextSpecialFileSkipped});
  }

  void ThreeThousandFilesInOneFolder() {
    const QString root = Path("many");
    // Names are zero-padded to four digits, so text order equals number order and f0000 and f2999
    // come first and last.
    for (int i = 0; i < 3000; ++i) MakeFile(root + QStringLiteral("/f%1.dat").arg(i, 4, 10, QLatin1Char('0')));
    TAddRun run;
    QVERIFY(run.AddAndWait({root}));
    const TQueueNode* folder = run.Top("many");
    QCOMPARE(folder->ChildCount(), 3000);
    QCOMPARE(folder->Child(0)->Data.Name, QStringLiteral("f0000.dat"));
    QCOMPARE(folder->Child(2999)->Data.Name, QStringLiteral("f2999.dat"));
    QCOMPARE(run.Files, 3000);
  }

  // Files of 4 GiB and more are taken (DVD and Blu-ray hold them); above 4 GiB a line says that a
  // CD cannot.
  void FourGibBoundary_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<int>>("logged");
    // Exactly 2^32 bytes is taken silently; one byte more logs a line.
    QTest::newRow("4294967296") << qint64(4294967296) << QList<int>{};
    QTest::newRow("4294967297") << qint64(4294967297) << QList<int>{TextFileOver4GiB};
  }
  void FourGibBoundary() {
    QFETCH(qint64, size);
    QFETCH(QList<int>, logged);
    const QString top = MakeFile(Path(QStringLiteral("big-%1.bin").arg(size)), size);
    const QString inner = MakeFile(Path(QStringLiteral("bigdir-%1/inner.bin").arg(size)), size);
    QVERIFY(!top.isEmpty() && !inner.isEmpty());
    TAddRun run;
    // One big file is given directly and one sits inside a given folder, so each row's log list
    // appears twice.
    QVERIFY(run.AddAndWait({top, QFileInfo(inner).absolutePath()}));
    QCOMPARE(run.Tree.Totals().FileCount, 2);
    QCOMPARE(run.Tree.Totals().TotalSize, 2 * size);
    QCOMPARE(run.Log.Numbers(), logged + logged);
  }

  // The folder being filled is removed meanwhile: the rest of its listing is dropped, nothing is
  // written through a freed node.
  void FolderRemovedWhileFilling() {
    const QString root = Path("removed");
    for (int d = 0; d < 20; ++d)
      for (int f = 0; f < 100; ++f) MakeFile(root + QStringLiteral("/d%1/f%2").arg(d).arg(f));
    TAddRun run;
    QSignalSpy finished(&run.Adder, &TCompilationAdder::Finished);
    run.Adder.Add({root});
    // The folder is removed right after Add, while the adder is still filling it with 2000 files
    // in 20 folders.
    run.Tree.Remove(const_cast<TQueueNode*>(run.Top("removed")));
    QVERIFY(finished.wait(20000));
    QVERIFY(run.Tree.IsEmpty());
  }

  void AbortEndsTheAdd() {
    const QString root = Path("aborted");
    for (int f = 0; f < 500; ++f) MakeFile(root + QStringLiteral("/d%1/f").arg(f));
    TAddRun run;
    QSignalSpy finished(&run.Adder, &TCompilationAdder::Finished);
    run.Adder.Add({root, root + "/d1/f"});
    // Abort sends Finished at once, within the call, and leaves the adder idle.
    run.Adder.Abort();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!run.Adder.Busy());
    const int nodes = run.Tree.Totals().NodeCount;
    QTest::qWait(300);  // nothing arrives after the abort
    QCOMPARE(run.Tree.Totals().NodeCount, nodes);
    QCOMPARE(run.Tree.Root()->ChildCount(), 1);
  }

  void Playlists_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");  // relative to the playlist's folder
    // Comment lines, blank lines and the line holding only " x " give nothing. Relative entries
    // resolve against the playlist's folder, and a CRLF ending is accepted.
    QTest::newRow("m3u relative") << "list.m3u" << QByteArray("#EXTM3U\n#EXTINF:1,x\nsub/song.mp3\n\n x \n/abs/file.ogg\r\n")
                                  << QStringList{"sub/song.mp3", "/abs/file.ogg"};
    QTest::newRow("m3u file url") << "url.m3u" << QByteArray("file:///music/a%20b.mp3\n") << QStringList{"/music/a b.mp3"};
    // The entity &amp; is decoded and single quotes are accepted, while the lower-case ref tag is
    // not taken.
    QTest::newRow("asx") << "list.asx"
                         << QByteArray("<ASX version=\"3.0\">\n<Entry><REF href=\"sub/R&amp;B.wma\"/></Entry>\n"
                                       "<Entry><REF href='single.mp3'/></Entry>\n<Entry><ref href=\"lower.mp3\"/></Entry>\n</ASX>\n")
                         << QStringList{"sub/R&B.wma", "single.mp3"};
    // Only the FileN keys give entries; Title and NumberOfEntries do not.
    QTest::newRow("pls") << "list.pls" << QByteArray("[playlist]\nNumberOfEntries=2\nFile1=one.flac\nTitle1=One\nFile2=/abs/two.flac\n")
                         << QStringList{"one.flac", "/abs/two.flac"};
  }
  void Playlists() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QDir().mkpath(Path("lists"));
    QFile file(Path("lists/" + name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QStringList full;
    // Relative expectations become full paths under the lists folder.
    for (const QString& entry : expected) full.append(entry.startsWith('/') ? entry : Path("lists/" + entry));
    QCOMPARE(ReadPlaylist(file.fileName()), full);
  }

  void ListKinds_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("playlists");
    QTest::addColumn<QStringList>("dropOrder");
    // DropOrder moves the first name to the end, so 1, 2, 3 becomes 2, 3, 1; one name or none
    // stays as it is.
    QTest::newRow("three files") << QStringList{"1", "2", "3"} << false << QStringList{"2", "3", "1"};
    QTest::newRow("one file") << QStringList{"1"} << false << QStringList{"1"};
    // A list counts as playlists only when every name has a playlist extension, in any case; one
    // other file makes it false.
    QTest::newRow("playlists any case") << QStringList{"a.M3U", "b.asx", "c.Pls"} << true << QStringList{"b.asx", "c.Pls", "a.M3U"};
    QTest::newRow("mixed") << QStringList{"a.m3u", "b.mp3"} << false << QStringList{"b.mp3", "a.m3u"};
    QTest::newRow("empty") << QStringList{} << false << QStringList{};
  }
  void ListKinds() {
    QFETCH(QStringList, names);
    QFETCH(bool, playlists);
    QFETCH(QStringList, dropOrder);
    QCOMPARE(IsPlaylistList(names), playlists);
    QCOMPARE(DropOrder(names), dropOrder);
  }
};

QTEST_GUILESS_MAIN(CompilationAdderTest)
#include "CompilationAdderTest.moc"
