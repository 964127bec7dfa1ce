// The messages a second start sends to the running program: any bytes a local client writes to the
// instance server are read as requests until the client goes, without crashing or waiting on them.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>

#include "FuzzFolder.h"
#include "app/core/SingleInstance.h"

using namespace velmarond::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_single_instance";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static const QString serverName = InstanceServerName(QString::fromStdString(velmarond::fuzz::ScratchFolder()));
  static TInstanceServer* server = [] {
    auto* listening = new TInstanceServer(&application);
    if (!listening->Listen(serverName)) std::abort();
    return listening;
  }();
  (void)server;

  QLocalSocket client;
  client.connectToServer(serverName);
  if (!client.waitForConnected(1000)) std::abort();
  client.write(reinterpret_cast<const char*>(data), qint64(size));
  client.flush();
  // Let the server read everything the client wrote and answer, then hang up.
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < 20 && client.state() == QLocalSocket::ConnectedState) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    client.waitForReadyRead(0);
    client.readAll();
    if (client.bytesToWrite() == 0 && elapsed.elapsed() > 2) break;
  }
  client.abort();
  QCoreApplication::processEvents();
  return 0;
}
