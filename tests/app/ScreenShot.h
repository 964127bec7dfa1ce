#pragma once
// What the picture programs of the tests share: let the windows settle, then photograph the screen.

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QThread>

namespace velmarond::app::testing {

// Runs the event loop for a while, so that layouts, timers and repaints are done before a picture.
inline void Settle(int ms = 400) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

// The whole (virtual) screen into FOLDER/NAME.png, with ImageMagick's import.
inline void Shoot(const QString& folder, const QString& name) {
  Settle();
  QProcess::execute(QStringLiteral("import"), {"-window", "root", folder + "/" + name + ".png"});
}

}  // namespace velmarond::app::testing
