#pragma once
// What the dialog tests share: message boxes answered as they open (their texts kept), and a virtual
// recorder whose disc was burnt through the window's own data engine.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QElapsedTimer>
#include <QTest>
#include <optional>

#include "app/core/DriveEngines.h"
#include "image/FolderScan.h"
#include "vrec/RecorderFolder.h"

namespace velmarond::app::testing {

// Presses the button of every message box that opens while it lives, and keeps the boxes' texts.
class TMessageBoxWatcher : public QObject {
 public:
  TMessageBoxWatcher() {
    Timer.setInterval(10);
    connect(&Timer, &QTimer::timeout, this, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible() || box->buttons().isEmpty()) continue;
        Texts << box->text();
        box->buttons().first()->click();
      }
    });
    Timer.start();
  }
  QStringList Texts;

 private:
  QTimer Timer;
};

// What a user's double click sends: press, release, double click, release.
inline void DoubleClick(QWidget* widget, const QPoint& at) {
  QTest::mousePress(widget, Qt::LeftButton, {}, at);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Makes a recorder folder, with a medium of `kind` unless none is given. Empty, or what failed.
inline QString MakeRecorder(const QString& folder, std::optional<vrec::MediumKind> kind,
                            std::optional<std::int64_t> sectors = std::nullopt, vrec::DriveDescription drive = {}) {
  if (auto made = vrec::CreateRecorder(folder.toStdString(), drive); !made)
    return QString::fromStdString(made.GetError().Text);
  if (!kind) return {};
  vrec::InsertOptions options;
  options.Sectors = sectors;
  const auto inserted = vrec::InsertMedium(folder.toStdString(), *kind, options);
  return inserted ? QString() : QString::fromStdString(inserted.GetError().Text);
}

// Starts a burn of the folder `tree` as a new session onto the disc in the selected drive, leaving the
// disc open for more; `done` receives whether it failed. Empty, or what refused it.
inline QString StartBurn(TDriveEngines& engines, const QString& tree, std::optional<bool>& done) {
  image::VOVIRavadeZer& engine = engines.Data();
  done.reset();
  engine.OnWriteDone = [&done](image::VOVIRavadeZer&, std::uint8_t, bool writeFailed) { done = writeFailed; };
  engine.DriveWaits.Poll = std::chrono::milliseconds(5);
  engine.DriveWaits.RetryPause = std::chrono::milliseconds(2);
  engine.ClearAll();
  image::TScanTotals totals;
  if (auto added = image::AddSource(engine.Table(), engine.Table().Root(), tree.toStdString(), totals, {}); !added)
    return QString::fromStdString(added.GetError().Text);
  if (auto prepared = engine.PrepareImage(); !prepared) return QString::fromStdString(prepared.GetError().Text);
  return engine.BurnCompilation() ? QString() : QString::fromStdString(engine.LastErrorText());
}

// Waits for the burn's end. Empty, or what failed.
inline QString WaitForBurn(TDriveEngines& engines, std::optional<bool>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  engines.Data().OnWriteDone = nullptr;
  if (!done) return QStringLiteral("the burn did not end within a minute");
  return *done ? QString::fromStdString(engines.Data().LastErrorText()) : QString();
}

inline QString BurnSession(TDriveEngines& engines, const QString& tree) {
  std::optional<bool> done;
  if (QString refused = StartBurn(engines, tree, done); !refused.isEmpty()) return refused;
  return WaitForBurn(engines, done);
}

}  // namespace velmarond::app::testing
