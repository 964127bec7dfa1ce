// Adding large folders to the compilation through the path a drop takes, measured: wall time until
// the last entry is in the tree, resident memory per node, the longest gap of the event loop while
// adding (the window repaints only between turns), and how long an abort takes. Next to it, the
// scan velmarond-cli iso makes of the same tree (the data engine's folder scan into its file table).
//
// usage: compilation_bench TREE_FOLDER compilation|compilation-frames|engine
// One measurement per process, so that memory figures start from a clean heap.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <ctime>

#include "app/compilation/CompilationController.h"
#include "app/core/FormMasterKVZ.h"
#include "device/EventDispatch.h"
#include "image/FolderScan.h"
#include "device/NoDrivesPlatform.h"
#include "image/VOVIRavadeZer.h"
#include "writer/WriteThread.h"

using namespace velmarond;
using namespace velmarond::app;

namespace {

// Resident and peak resident memory in KiB.
std::pair<long, long> Memory() {
  QFile status("/proc/self/status");
  long rss = 0, peak = 0;
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("VmRSS:")) rss = line.mid(6).trimmed().split(' ').first().toLong();
      if (line.startsWith("VmHWM:")) peak = line.mid(6).trimmed().split(' ').first().toLong();
    }
  return {rss, peak};
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Records the longest time between two turns of the event loop, in wall time and in the window
// thread's own CPU time: on a loaded machine the first also holds the time the thread waited for a
// core, the second only the work done in one turn.
//
// Two clocks: a zero-interval timer fires at every turn, so it also catches turns shorter than a
// frame, but it keeps the window thread busy all the time, and a scheduler treats such a thread as a
// CPU hog: on a machine shared with other builds it waits its turn behind them. A timer of one frame
// (16 ms) lets the thread sleep between events, as a window waiting for input or a repaint does; the
// longest interval between its ticks is the delay a user would see.
class TGapMeter : public QObject {
 public:
  TGapMeter() {
    Timer.setInterval(0);
    connect(&Timer, &QTimer::timeout, this, [this] {
      Longest = std::max(Longest, Clock.restart());
      const double cpu = ThreadCpuMs();
      LongestCpu = std::max(LongestCpu, cpu - LastCpu);
      LastCpu = cpu;
    });
    Frame.setTimerType(Qt::PreciseTimer);
    Frame.setInterval(16);
    connect(&Frame, &QTimer::timeout, this, [this] { LongestFrame = std::max(LongestFrame, FrameClock.restart()); });
  }
  enum class TClock { EveryTurn, Frame };
  void Start(TClock clock) {
    Longest = LongestFrame = 0;
    LongestCpu = 0;
    LastCpu = ThreadCpuMs();
    Clock.start();
    FrameClock.start();
    (clock == TClock::EveryTurn ? Timer : Frame).start();
  }
  void Stop() {
    Timer.stop();
    Frame.stop();
  }
  qint64 Longest = 0;
  qint64 LongestFrame = 0;
  double LongestCpu = 0;

 private:
  QTimer Timer;
  QTimer Frame;
  QElapsedTimer Clock;
  QElapsedTimer FrameClock;
  double LastCpu = 0;
};

int MeasureCompilation(const QString& tree, TGapMeter::TClock meter) {
  QTemporaryDir home;
  qputenv("VELMAROND_HOME", home.path().toUtf8());
  QTimer::singleShot(0, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  TFormMasterKVZ window(TProgramFolders::Under(home.path()), {});
  window.FormCreate();
  TCompilationController& compilation = window.Compilation();
  QApplication::processEvents();
  const auto before = Memory();

  QMimeData drop;
  drop.setUrls({QUrl::fromLocalFile(tree)});
  TGapMeter gaps;
  QElapsedTimer clock;
  gaps.Start(meter);
  clock.start();
  compilation.Model().dropMimeData(&drop, Qt::CopyAction, -1, -1, {});
  QApplication::processEvents();  // the drop's queued hand-over
  compilation.Adder().WaitUntilDone();
  const qint64 wall = clock.elapsed();
  gaps.Stop();
  const auto after = Memory();
  const int nodes = compilation.Tree().Totals().NodeCount;

  // An abort in the middle of the same add.
  compilation.Tree().Clear();
  QApplication::processEvents();
  compilation.AddPaths({tree}, TCompilationController::TOrder::Drop, TCompilationController::TPlaylists::Import);
  QElapsedTimer wait;
  wait.start();
  while (wait.elapsed() < 200) QApplication::processEvents();
  const int partial = compilation.Tree().Totals().NodeCount;
  QElapsedTimer abortClock;
  abortClock.start();
  compilation.Adder().Abort();
  const qint64 abortMs = abortClock.elapsed();

  const QString gapText = meter == TGapMeter::TClock::EveryTurn
                              ? QStringLiteral("longest event-loop gap %1 ms (window thread's CPU time in one turn at most %2 ms)")
                                    .arg(gaps.Longest)
                                    .arg(gaps.LongestCpu, 0, 'f', 1)
                              : QStringLiteral("longest time between 16 ms frames %1 ms").arg(gaps.LongestFrame);
  std::printf("compilation: %d nodes in %lld ms; %s; resident +%ld KiB (%.0f bytes/node), peak %ld KiB; abort after %d "
              "nodes took %lld ms\n",
              nodes, static_cast<long long>(wall), qPrintable(gapText), after.first - before.first,
              (after.first - before.first) * 1024.0 / std::max(nodes, 1), after.second, partial,
              static_cast<long long>(abortMs));
  return 0;
}

int MeasureEngineScan(const QString& tree) {
  QueueDispatch dispatch;
  writer::TFileWriterFactory writers;
  device::NoDrivesPlatform noDrives;
  image::VOVIRavadeZer engine(dispatch, writers, noDrives);
  engine.ClearAll();
  const auto before = Memory();
  image::TScanTotals totals;
  QElapsedTimer clock;
  clock.start();
  auto added = image::AddSource(engine.Table(), engine.Table().Root(), QFile::encodeName(tree).toStdString(), totals, {});
  const qint64 wall = clock.elapsed();
  const auto after = Memory();
  const std::size_t entries = totals.Files + totals.Directories;
  std::printf("velmarond-cli iso scan: %zu entries in %lld ms; resident +%ld KiB (%.0f bytes/entry)%s\n", entries,
              static_cast<long long>(wall), after.first - before.first,
              (after.first - before.first) * 1024.0 / std::max<std::size_t>(entries, 1), added ? "" : " (failed)");
  return added ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: compilation_bench TREE_FOLDER compilation|compilation-frames|engine\n");
    return 2;
  }
  const QString tree = QString::fromLocal8Bit(argv[1]);
  const QByteArray mode = argv[2];
  if (mode == "engine") return MeasureEngineScan(tree);
  return MeasureCompilation(tree, mode == "compilation-frames" ? TGapMeter::TClock::Frame : TGapMeter::TClock::EveryTurn);
}
