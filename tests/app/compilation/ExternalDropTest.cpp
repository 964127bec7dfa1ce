// Files handed over by other programs on a real X display, to the program as a user starts it (its
// own binary, a fresh home folder): another process puts a file list on the clipboard, as a file
// manager's Copy does, and Ctrl+V pastes it; another process drags files onto the window. The tree is
// read from outside: the project is saved through the keyboard (File menu, Save project, a name
// typed into the file dialog) and the project file read back. Run under Xvfb with xdotool and xclip.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "TreeFixtures.h"
#include "app/compilation/ProjectFile.h"

using namespace velmarond::app;
using namespace velmarond::app::testing;

namespace {

constexpr int WaitMs = 20000;

QString Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

void Xdotool(const QStringList& arguments) { Run(QStringLiteral("xdotool"), arguments); }

// The first visible window whose title matches, waiting for it to appear; empty when none came.
QString WaitForWindow(const QString& title, int timeoutMs = WaitMs) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    const QString found = Run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", title}).section('\n', 0, 0);
    if (!found.isEmpty()) return found;
    QTest::qWait(100);
  }
  return {};
}

QRect Geometry(const QString& window) {
  const QString shell = Run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", window});
  const auto value = [&](const char* key) {
    return QRegularExpression(QStringLiteral("^%1=(\\d+)$").arg(QLatin1String(key)), QRegularExpression::MultilineOption)
        .match(shell)
        .captured(1)
        .toInt();
  };
  return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

// The program as a user runs it, in a home folder of its own.
class TRunningProgram {
 public:
  bool Start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMAROND_HOME", Home.path());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("LANG", "C.UTF-8");
    Program.setProcessEnvironment(environment);
    Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Program.start(QStringLiteral(VELMAROND_APP_BINARY), {});
    if (!Program.waitForStarted(WaitMs)) return false;
    // The first start asks for a language; Return takes English.
    const QString chooser = WaitForWindow(QStringLiteral("^Language$"));
    if (chooser.isEmpty()) return false;
    Xdotool({"windowfocus", "--sync", chooser});
    Xdotool({"key", "Return"});
    Window = WaitForWindow(QStringLiteral("^Velmarond"));
    return !Window.isEmpty();
  }

  void Focus() const { Xdotool({"windowfocus", "--sync", Window}); }

  // File, Save project, the name typed into the dialog; the names at the top of the saved tree and
  // in its first folder.
  std::pair<QStringList, QStringList> SavedTree(const QString& path) {
    for (int attempt = 0; attempt < 3 && !QFile::exists(path); ++attempt) {
      Focus();
      Xdotool({"key", "alt+f"});
      QTest::qWait(300);
      Xdotool({"key", "s"});
      const QString dialog = WaitForWindow(QStringLiteral("^Save project$"), 5000);
      if (dialog.isEmpty()) {
        Xdotool({"key", "Escape"});
        continue;
      }
      Xdotool({"windowfocus", "--sync", dialog});
      Xdotool({"type", "--delay", "5", path});
      Xdotool({"key", "Return"});
      QElapsedTimer clock;
      clock.start();
      while (!QFile::exists(path) && clock.elapsed() < 5000) QTest::qWait(100);
    }
    auto loaded = LoadProjectFile(path);
    auto* project = std::get_if<TLoadedProject>(&loaded);
    if (project == nullptr || !project->Root) return {};
    const TQueueNode* root = project->Root.get();
    QStringList inFolder;
    for (int row = 0; row < root->ChildCount(); ++row)
      if (root->Child(row)->Data.IsFolder) {
        inFolder = ChildNames(root->Child(row));
        break;
      }
    return {ChildNames(root), inFolder};
  }

  ~TRunningProgram() {
    Program.kill();
    Program.waitForFinished();
  }

  QString Window;

 private:
  QTemporaryDir Home;
  QProcess Program;
};

}  // namespace

class ExternalDropTest : public QObject {
  Q_OBJECT
  QTemporaryDir Files;

 private slots:
  void initTestCase() {
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X display (run under xvfb-run)");
    QVERIFY(Files.isValid());
  }

  void PasteFromAnotherProgram_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("text/uri-list") << "text/uri-list" << QByteArray();
    QTest::newRow("gnome-copied-files") << "x-special/gnome-copied-files" << QByteArray("copy\n");
  }
  void PasteFromAnotherProgram() {
    QFETCH(QString, target);
    QFETCH(QByteArray, prefix);
    const QString tag = target.section('/', 0, 0);
    const QStringList copied = {MakeFile(Files.filePath(tag + "/a file.txt"), 3),
                                QFileInfo(MakeFile(Files.filePath(tag + "/folder/c.txt"), 2)).absolutePath(),
                                MakeFile(Files.filePath(tag + "/b.txt"), 1)};
    TRunningProgram program;
    QVERIFY(program.Start());

    QProcess xclip;  // serves the clipboard until it is stopped, as the program that copied does
    xclip.setProcessChannelMode(QProcess::MergedChannels);
    xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-t", target, "-i"});
    QVERIFY(xclip.waitForStarted(WaitMs));
    QByteArray list = prefix;
    for (const QString& path : copied) list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    xclip.write(list);
    xclip.closeWriteChannel();
    // The program hears of the new clipboard owner, reads the list and enables Paste; xclip's
    // "-quiet" output counts the requests it has served.
    QByteArray served;
    QElapsedTimer clock;
    clock.start();
    while (!served.contains("request number 2") && clock.elapsed() < WaitMs) {
      xclip.waitForReadyRead(100);
      served += xclip.readAll();
    }
    QVERIFY2(served.contains("request number 2"), served.constData());
    QTest::qWait(200);

    program.Focus();
    Xdotool({"key", "ctrl+v"});
    const auto [top, inFolder] = program.SavedTree(Files.filePath(tag + ".kvz"));
    xclip.kill();
    xclip.waitForFinished();
    // A file manager's list comes in drop order: the second to the last, then the first.
    QCOMPARE(top, (QStringList{"folder", "b.txt", "a file.txt"}));
    QCOMPARE(inFolder, QStringList{"c.txt"});
  }

  void DragFromAnotherProgram() {
    const QStringList dragged = {MakeFile(Files.filePath("drag/x.txt"), 1), MakeFile(Files.filePath("drag/y.txt"), 1),
                                 QFileInfo(MakeFile(Files.filePath("drag/sub/z.txt"), 1)).absolutePath()};
    TRunningProgram program;
    QVERIFY(program.Start());
    QProcess source;
    source.start(QStringLiteral(DRAG_SOURCE_BINARY), dragged);
    QVERIFY(source.waitForStarted(WaitMs));
    const QString sourceWindow = WaitForWindow(QStringLiteral("^drag source$"));
    QVERIFY(!sourceWindow.isEmpty());

    const QRect from = Geometry(sourceWindow);
    const QRect to = Geometry(program.Window);
    QVERIFY(from.isValid() && to.isValid());
    const QPoint start = from.center();
    const QPoint end(to.center().x(), to.top() + to.height() / 3);
    Xdotool({"mousemove", "--sync", QString::number(start.x()), QString::number(start.y())});
    Xdotool({"mousedown", "1"});
    for (int step = 1; step <= 20; ++step) {
      const QPoint at = start + (end - start) * step / 20;
      Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
      QTest::qWait(50);
    }
    QTest::qWait(300);
    Xdotool({"mouseup", "1"});
    QTest::qWait(500);

    const auto [top, inFolder] = program.SavedTree(Files.filePath("drag.kvz"));
    source.kill();
    source.waitForFinished();
    QCOMPARE(top, (QStringList{"y.txt", "sub", "x.txt"}));
    QCOMPARE(inFolder, QStringList{"z.txt"});
  }
};

QTEST_GUILESS_MAIN(ExternalDropTest)
#include "ExternalDropTest.moc"
