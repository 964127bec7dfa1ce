/*
 * Asks systemd-logind on the system bus to power off and returns the bus's or the service's error
 * message when that fails.
 */
#include "app/workflows/PowerOff.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace velmarond::app {

velmarond::Result<void> TLogindPowerOff::RequestPowerOff() {
  QDBusConnection bus = QDBusConnection::systemBus();
  // Without a system bus connection, the bus's last error is the reason returned.
  if (!bus.isConnected()) return MakeError(bus.lastError().message().toStdString());
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                     QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PowerOff"));
  call << false;  // interactive
  // Waits for logind's reply. An error reply becomes the returned error, and any other reply
  // counts as success.
  const QDBusMessage reply = bus.call(call);
  if (reply.type() == QDBusMessage::ErrorMessage) return MakeError(reply.errorMessage().toStdString());
  return {};
}

}  // namespace velmarond::app
