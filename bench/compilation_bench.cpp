// Adding large folders to the compilation through the path a drop takes, measured: wall time until
// the last entry is in the tree, resident memory per node, the longest gap of the event loop while
// adding (the window repaints only between turns), and how long an abort takes. Next to it, the
// scan velmarond-cli iso makes of the same tree (the data engine's folder scan into its file table).
//
// usage: compilation_bench TREE_FOLDER compilation|engine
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
  }
  void Start() {
    Longest = 0;
    LongestCpu = 0;
    LastCpu = ThreadCpuMs();
    Clock.start();
    Timer.start();
  }
  void Stop() { Timer.stop(); }
  qint64 Longest = 0;
  double LongestCpu = 0;

 private:
  QTimer Timer;
  QElapsedTimer Clock;
  double LastCpu = 0;
};

int MeasureCompilation(const QString& tree) {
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
  gaps.Start();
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

  std::printf("compilation: %d nodes in %lld ms; longest event-loop gap %lld ms (window thread's CPU time in one turn "
              "at most %.1f ms); resident +%ld KiB (%.0f bytes/node), peak %ld KiB; abort after %d nodes took %lld ms\n",
              nodes, static_cast<long long>(wall), static_cast<long long>(gaps.Longest), gaps.LongestCpu,
              after.first - before.first,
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
    std::fprintf(stderr, "usage: compilation_bench TREE_FOLDER compilation|engine\n");
    return 2;
  }
  const QString tree = QString::fromLocal8Bit(argv[1]);
  return QByteArray(argv[2]) == "engine" ? MeasureEngineScan(tree) : MeasureCompilation(tree);
}
