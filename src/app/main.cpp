// Program entry of the desktop application: one instance per program folder; a second start hands
// its command line to the first and exits.

#include <QApplication>
#include <QFile>
#include <QIcon>

#include "app/core/CommandLine.h"
#include "app/core/FormMasterKVZ.h"
#include "app/core/MediumMonitor.h"
#include "app/core/SingleInstance.h"
#include "platform/CompositePlatform.h"

using namespace velmarond::app;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velmarond DVD Burning Software"));
  QApplication::setQuitOnLastWindowClosed(true);
  // The installed menu entry and icon theme name the program "velmarond"; Wayland compositors match
  // the window to its menu entry and icon through the desktop file name.
  QGuiApplication::setDesktopFileName(QStringLiteral("velmarond"));
  QApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("velmarond"),
                       QIcon::fromTheme(QStringLiteral("media-optical"), QIcon(QStringLiteral(":/icons/media-record.svg")))));
  const QStringList arguments = QApplication::arguments().mid(1);
  const TProgramFolders folders = TProgramFolders::FromEnvironment();
  const QString serverName = InstanceServerName(folders.ProgramFolder);
  const bool fullCopy = !arguments.isEmpty() && arguments.first() == QLatin1String("INSTALLATION");

  if (!fullCopy) {
    const QString forwarded = ForwardedCommandLine(arguments, folders.TempFolder);
    const TForwardResult result = ForwardToFirstInstance(serverName, forwarded);
    if (result != TForwardResult::NoFirstInstance) return 0;
    // Nobody took the list: this start is the first instance and takes its arguments itself.
    if (forwarded.startsWith(QLatin1String("A ")) && forwarded != JoinArguments(arguments)) QFile::remove(forwarded.mid(2));
  }

  TFormMasterKVZ window(folders, arguments);
  TInstanceServer server;
  if (!fullCopy) {
    server.Listen(serverName);
    QObject::connect(&server, &TInstanceServer::RestoreRequested, &window, &TFormMasterKVZ::RestoreAndRaise);
    QObject::connect(&server, &TInstanceServer::CommandLineReceived, &window,
                     [&window](const QString& commandLine) { window.ProcessCommandLine(commandLine); });
  }
  // Physical drives first, then the virtual recorders; with neither, the default recorder.
  window.UsePlatform(velmarond::platform::MakeSystemPlatform());
  TUdevMediumMonitor mediumMonitor;
  window.SetMediumMonitor(&mediumMonitor);
  window.FormCreate();
  return QApplication::exec();
}
