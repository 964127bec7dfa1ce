/*
 * Lets a second start hand its work to an instance that is already running, over a local socket
 * named per user and per program folder. The protocol is a stream of little-endian 32-bit codes.
 * The client sends a restore request and, when it has a command line, a command-line request with
 * a 32-bit byte length and the UTF-8 text; it then waits for the alive answer. The server parses
 * only whole messages from each connection, emits a signal for each one and answers pings and
 * command lines with AnswerAlive.
 */
#include "app/core/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>
#include <unistd.h>

namespace velmarond::app {
namespace {

constexpr int ConnectTimeoutMs = 1000;
constexpr quint32 MaxCommandLineBytes = 1 << 20;

QByteArray U32(quint32 value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  return QByteArray(bytes, 4);
}

bool WriteAll(QLocalSocket& socket, const QByteArray& bytes) {
  socket.write(bytes);
  // Counts as written when the bytes left within the timeout or nothing is left to send.
  return socket.waitForBytesWritten(ConnectTimeoutMs) || socket.bytesToWrite() == 0;
}

}  // namespace

QString InstanceServerName(const QString& programFolder) {
  // The first 16 hex digits of the SHA-1 of the folder separate instances that use different
  // folders, and the user id separates users.
  const QByteArray hash = QCryptographicHash::hash(programFolder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return QStringLiteral("velmarond-KVZ_Orb_Instance-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

TForwardResult ForwardToFirstInstance(const QString& serverName, const QString& commandLine, int answerTimeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(ConnectTimeoutMs)) return TForwardResult::NoFirstInstance;
  WriteAll(socket, U32(RequestRestore));
  // Without a command line no answer is awaited, and the restore request alone counts as
  // forwarded.
  if (commandLine.isEmpty()) return TForwardResult::Forwarded;
  const QByteArray text = commandLine.toUtf8();
  WriteAll(socket, U32(RequestCommandLine) + U32(static_cast<quint32>(text.size())) + text);
  // A single readyRead may bring fewer than 4 bytes, so this loops, and each wait gets the full
  // timeout.
  while (socket.bytesAvailable() < 4)
    if (!socket.waitForReadyRead(answerTimeoutMs)) return TForwardResult::NotAnswered;
  return qFromLittleEndian<quint32>(socket.read(4).constData()) == AnswerAlive ? TForwardResult::Forwarded
                                                                             : TForwardResult::NotAnswered;
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent) {
  // Limits access to the socket to the same user.
  Server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&Server, &QLocalServer::newConnection, this, &TInstanceServer::OnNewConnection);
}

bool TInstanceServer::Listen(const QString& serverName) {
  if (Server.listen(serverName)) return true;
  // A socket file left behind by a crashed instance: nobody answers on it, so it may go.
  QLocalServer::removeServer(serverName);
  return Server.listen(serverName);
}

void TInstanceServer::OnNewConnection() {
  while (QLocalSocket* socket = Server.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    // Bytes that arrived before the readyRead connection was made would otherwise wait for more
    // data.
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
  }
}

void TInstanceServer::OnReadyRead(QLocalSocket* socket) {
  // A handler may run the window's event loop (a confirmation waiting for the user); a second start
  // that gives up meanwhile closes its connection, and the socket is deleted under our feet.
  const QPointer<QLocalSocket> alive(socket);
  while (alive && socket->bytesAvailable() >= 4) {
    // Peeking lets a command-line header be checked before anything is consumed; an incomplete
    // message stays buffered for the next readyRead.
    const QByteArray head = socket->peek(8);
    const quint32 code = qFromLittleEndian<quint32>(head.constData());
    if (code == RequestPing) {
      socket->read(4);
      socket->write(U32(AnswerAlive));
    } else if (code == RequestRestore) {
      socket->read(4);
      emit RestoreRequested();
    } else if (code == RequestCommandLine) {
      if (head.size() < 8) return;
      const quint32 length = qFromLittleEndian<quint32>(head.constData() + 4);
      // Lengths over 1 MiB are refused before the data is awaited, so the buffer cannot be made to
      // grow without bound.
      if (length > MaxCommandLineBytes) {
        socket->abort();
        return;
      }
      if (socket->bytesAvailable() < 8 + static_cast<qint64>(length)) return;
      socket->read(8);
      const QString commandLine = QString::fromUtf8(socket->read(length));
      emit CommandLineReceived(commandLine);
      // A slot connected to the signal may have closed the connection and deleted the socket.
      if (alive) socket->write(U32(AnswerAlive));
    } else {
      socket->abort();  // not our protocol
      return;
    }
  }
}

}  // namespace velmarond::app
