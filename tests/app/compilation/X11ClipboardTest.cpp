// On a real X display: another process (xclip) owns the clipboard with a file list, as a file
// manager does after Copy, and Paste brings the files into the tree. Run under Xvfb.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "TreeFixtures.h"
#include "app/compilation/CompilationController.h"
#include "app/core/FormMasterKVZ.h"

using namespace velmarond::app;
using namespace velmarond::app::testing;

namespace {

constexpr int PasteText = 85;

void CloseNextModal() {
  QTimer::singleShot(30, [] {
    if (QWidget* modal = QApplication::activeModalWidget())
      modal->close();
    else
      CloseNextModal();
  });
}

}  // namespace

class X11ClipboardTest : public QObject {
  Q_OBJECT
  QTemporaryDir Home;
  QTemporaryDir Files;
  std::unique_ptr<TFormMasterKVZ> Window;

  // xclip stays in the foreground (-quiet) and serves the selection until it is stopped.
  std::unique_ptr<QProcess> Offer(const QString& target, const QByteArray& content) {
    auto xclip = std::make_unique<QProcess>();
    xclip->start("xclip", {"-quiet", "-selection", "clipboard", "-t", target, "-i"});
    if (!xclip->waitForStarted(5000)) return nullptr;
    xclip->write(content);
    xclip->closeWriteChannel();
    return xclip;
  }

 private slots:
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == "xcb", "needs an X display (run under xvfb-run)");
    qputenv("VELMAROND_HOME", Home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    CloseNextModal();  // the language chooser of the first run
    Window = std::make_unique<TFormMasterKVZ>(TProgramFolders::Under(Home.path()), QStringList{});
    Window->FormCreate();
  }

  void PasteWhatAnotherProgramCopied_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("text/uri-list") << "text/uri-list" << "";
    QTest::newRow("gnome-copied-files") << "x-special/gnome-copied-files" << "copy\n";
  }
  void PasteWhatAnotherProgramCopied() {
    QFETCH(QString, target);
    QFETCH(QString, prefix);
    Window->Compilation().Tree().Clear();
    QTRY_VERIFY_WITH_TIMEOUT(!Window->ActionByTextIndex(PasteText)->isEnabled(), 10000);  // nothing offered yet
    const QString tag = target.section('/', 0, 0);
    const QStringList paths = {MakeFile(Files.filePath(tag + "/first file.txt"), 3), MakeFile(Files.filePath(tag + "/second.txt"), 4),
                               Files.filePath(tag)};
    QByteArray list = prefix.toUtf8();
    for (const QString& path : paths) list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    auto xclip = Offer(target, list);
    QVERIFY(xclip);
    QTRY_VERIFY_WITH_TIMEOUT(Window->ActionByTextIndex(PasteText)->isEnabled(), 10000);
    Window->ActionByTextIndex(PasteText)->trigger();
    Window->Compilation().Adder().WaitUntilDone();
    QCOMPARE(ChildNames(Window->Compilation().Tree().Root()), (QStringList{"second.txt", tag, "first file.txt"}));
    xclip->kill();
    xclip->waitForFinished();
    QApplication::clipboard()->clear();
  }
};

QTEST_MAIN(X11ClipboardTest)
#include "X11ClipboardTest.moc"
