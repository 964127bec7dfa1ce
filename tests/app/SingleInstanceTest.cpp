/*
 * Checks the single-instance channel from both ends. One end is a real second start of the
 * program, which forwards its command line to a separate probe process listening under the
 * expected server name. The other end is an in-process TInstanceServer, which must answer pings
 * and survive a client that vanishes mid-handler; a lookup with no listener at all is checked too.
 * Every server name derives from the program folder under the temporary Home, and the launched
 * program gets the same Home through its environment, so both sides compute one name. A request is
 * a little-endian 32-bit code, sometimes followed by a 32-bit length and that many bytes.
 */
#include <QEventLoop>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "app/core/ProgramFolders.h"
#include "app/core/SingleInstance.h"

using namespace velmarond::app;

class SingleInstanceTest : public QObject {
  Q_OBJECT
  QTemporaryDir Home;

  // The second instance runs with this environment so that its program folder, and with it the
  // server name, match ServerName(). Its config also goes under Home, and the offscreen platform
  // lets it start without a display.
  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMAROND_HOME", Home.path());
    environment.insert("XDG_CONFIG_HOME", Home.filePath("config"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
  }
  QString ServerName() const { return InstanceServerName(TProgramFolders::Under(Home.path()).ProgramFolder); }

  // Returns the probe's lines, or a single message line on any setup failure so that the QCOMPARE
  // shows what went wrong. The probe must print "listening" before the program starts, otherwise
  // the program could find no first instance.
  QStringList ForwardThroughRealProgram(const QStringList& arguments) {
    QProcess probe;
    probe.start(VELMAROND_PROBE_BINARY, {ServerName()});
    if (!probe.waitForReadyRead(10000) || probe.readLine() != "listening\n") return {"probe did not start"};
    QProcess second;
    second.setProcessEnvironment(Environment());
    second.start(VELMAROND_APP_BINARY, arguments);
    if (!second.waitForFinished(30000) || second.exitCode() != 0) return {"second instance did not exit cleanly"};
    QStringList received;
    // Keeps reading while lines arrive. With no arguments nothing is expected beyond what comes
    // within one second; with arguments, the two expected lines end the wait early.
    while (probe.waitForReadyRead(arguments.isEmpty() ? 1000 : 10000) || probe.canReadLine()) {
      while (probe.canReadLine()) received << QString::fromUtf8(probe.readLine()).trimmed();
      if (!arguments.isEmpty() && received.size() >= 2) break;
    }
    probe.kill();
    probe.waitForFinished();
    return received;
  }

 private slots:
  void SecondInstanceForwardsItsCommandLineAndExits() {
    QCOMPARE(ForwardThroughRealProgram({"E"}), (QStringList{"restore", "command:E"}));
  }

  void SecondInstanceJoinsArguments() {
    // The arguments are joined by single spaces with no quoting, so the blank inside the path
    // looks the same as the separator.
    QCOMPARE(ForwardThroughRealProgram({"RB", "/tmp/list one.txt"}), (QStringList{"restore", "command:RB /tmp/list one.txt"}));
  }

  void FirstInstanceAnswersThePing() {
    TInstanceServer server;
    QVERIFY(server.Listen(ServerName() + "-ping"));
    QLocalSocket socket;
    socket.connectToServer(ServerName() + "-ping");
    QVERIFY(socket.waitForConnected(5000));
    // A ping is the bare 4-byte code with no length or payload.
    char request[4];
    qToLittleEndian<quint32>(RequestPing, request);
    socket.write(request, 4);
    // Each try waits up to 10 ms for data, and between tries QTRY spins the event loop so the
    // server in this same thread can read the request and answer.
    QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() >= 4 || (socket.waitForReadyRead(10) && socket.bytesAvailable() >= 4), 5000);
    QCOMPARE(qFromLittleEndian<quint32>(socket.read(4).constData()), AnswerAlive);
  }

  // The window answers a forwarded "B" only when the user has answered its confirmation; a second
  // start that gave up meanwhile has closed the connection, and the first instance must live on.
  void SecondStartThatGivesUpDuringTheHandlerLeavesTheFirstRunning() {
    const QString name = ServerName() + "-gone";
    TInstanceServer server;
    QVERIFY(server.Listen(name));
    QLocalSocket client;
    bool handled = false;
    // The handler aborts the client and then runs a nested loop, so the disconnect is processed
    // while the server is still inside its own signal emission.
    connect(&server, &TInstanceServer::CommandLineReceived, this, [&client, &handled](const QString&) {
      client.abort();
      QEventLoop userThinking;
      QTimer::singleShot(500, &userThinking, &QEventLoop::quit);
      userThinking.exec();
      handled = true;
    });
    client.connectToServer(name);
    QVERIFY(client.waitForConnected(5000));
    // 9 bytes: the 4-byte code, the 4-byte length 1, then the single character.
    char request[9];
    qToLittleEndian<quint32>(RequestCommandLine, request);
    qToLittleEndian<quint32>(1, request + 4);
    request[8] = 'B';
    client.write(request, 9);
    client.flush();
    QTRY_VERIFY_WITH_TIMEOUT(handled, 5000);

    // A new connection answered with AnswerAlive shows that the server still listens and works
    // after the aborted client.
    QLocalSocket next;
    next.connectToServer(name);
    QVERIFY(next.waitForConnected(5000));
    qToLittleEndian<quint32>(RequestPing, request);
    next.write(request, 4);
    QTRY_VERIFY_WITH_TIMEOUT(next.bytesAvailable() >= 4 || (next.waitForReadyRead(10) && next.bytesAvailable() >= 4), 5000);
    QCOMPARE(qFromLittleEndian<quint32>(next.read(4).constData()), AnswerAlive);
  }

  void NoFirstInstanceMeansNothingToForward() {
    QCOMPARE(ForwardToFirstInstance(ServerName() + "-nobody", "E", 1000), TForwardResult::NoFirstInstance);
  }
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
