// Burning through the main window, measured: the window's own path from the Burn command to the end of
// its follow-up (questions answered at once, the hand-over of the compilation, the burn, the done
// follow-up), and the longest time the window's thread did not come back to its event loop while a
// data burn, an audio conversion and an audio burn ran. The window runs offscreen against a virtual
// recorder in a folder the caller made; the compilation is filled by the path a drop takes.
//
// usage: window_bench burn RECORDER_FOLDER TREE_FOLDER [--no-meter]
//        window_bench audio RECORDER_FOLDER WAV_FOLDER AUDIO_FILE...
// One measurement per process; the recorder must hold a blank medium (a CD-R for audio). With
// --no-meter the 5 ms timer does not run, so that its wake-ups do not count in the wall time.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "app/compilation/CompilationController.h"
#include "app/core/DriveEngines.h"
#include "app/core/FormMasterKVZ.h"
#include "app/core/Settings.h"
#include "app/core/WindowPieces.h"
#include "app/workflows/BurnWorkflows.h"
#include "vrec/VirtualPlatform.h"

using namespace velmarond;
using namespace velmarond::app;

namespace {

constexpr int BurnData = 14;
constexpr int BurnAudio = 42;
constexpr int MeterIntervalMs = 5;

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Nanoseconds the calling thread has spent ready to run but waiting for a core (the second field of
// its schedstat); 0 where the kernel keeps no such count.
double ThreadRunQueueMs() {
  std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
  if (!file) return 0;
  unsigned long long running = 0, waiting = 0;
  const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
  std::fclose(file);
  return read == 2 ? waiting / 1e6 : 0;
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// A 5 ms timer on the window's thread: the longest gap between two of its ticks is the longest time
// the thread was away from its event loop (no repaint, no click answered), less the 5 ms it waits on
// purpose. Each gap is put down to the operation that runs when the tick comes; beside the wall time,
// the thread's own CPU time in that gap tells work from waiting for a core on a busy machine.
class TStallMeter : public QObject {
 public:
  struct TLongest {
    double WallMs = 0, CpuMs = 0;  // the longest gap, and the thread's CPU time within it
    double WaitMs = 0;              // and the time in it the thread was ready but had no core
    double EndMs = 0;               // when the longest gap ended, in ms since Start
    double MostCpuMs = 0;           // the most CPU time the thread spent between two ticks
    long Ticks = 0;
  };

  // `state` names what runs now (the workflow's operation and the engine's status); its changes are
  // kept with their time, as a timeline of the run.
  TStallMeter(std::function<TRunning()> running, std::function<QString()> state)
      : Running(std::move(running)), State(std::move(state)) {
    Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(MeterIntervalMs);
    connect(&Timer, &QTimer::timeout, this, [this] { Tick(); });
  }
  void Start() {
    Clock.start();
    Since.start();
    LastCpu = ThreadCpuMs();
    LastWait = ThreadRunQueueMs();
    if (Enabled) Timer.start();
  }
  bool Enabled = true;
  void Stop() { Timer.stop(); }
  std::map<TRunning, TLongest> ByOperation;
  QList<QPair<double, QString>> Timeline;  // ms since Start, state

 private:
  void Tick() {
    const double wall = Clock.nsecsElapsed() / 1e6;
    Clock.restart();
    const double cpu = ThreadCpuMs(), wait = ThreadRunQueueMs();
    TLongest& longest = ByOperation[Running()];
    ++longest.Ticks;
    if (wall > longest.WallMs) {
      longest.WallMs = wall;
      longest.CpuMs = cpu - LastCpu;
      longest.WaitMs = wait - LastWait;
      longest.EndMs = Since.nsecsElapsed() / 1e6;
    }
    longest.MostCpuMs = std::max(longest.MostCpuMs, cpu - LastCpu);
    LastCpu = cpu;
    LastWait = wait;
    if (const QString state = State(); Timeline.isEmpty() || Timeline.last().second != state)
      Timeline.append({Since.nsecsElapsed() / 1e6, state});
  }
  std::function<TRunning()> Running;
  std::function<QString()> State;
  QTimer Timer;
  QElapsedTimer Clock, Since;
  double LastCpu = 0, LastWait = 0;
};

// Answers every modal window as soon as it shows: Yes to the questions, OK to the first start's
// language chooser. The time the windows were open is not the program's work and is counted apart.
class TInstantAnswers : public QObject {
 public:
  TInstantAnswers() { qApp->installEventFilter(this); }
  double OpenMs = 0;
  QStringList Seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && widget && widget->isWindow() && widget->isModal()) {
      auto* shown = new QElapsedTimer;
      shown->start();
      QTimer::singleShot(0, widget, [this, widget, shown] {
        Answer(widget);
        OpenMs += shown->nsecsElapsed() / 1e6;
        delete shown;
      });
    }
    return false;
  }

 private:
  void Answer(QWidget* widget) {
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
      Seen << box->text().left(40);
      for (QAbstractButton* button : box->buttons()) {
        const auto role = box->buttonRole(button);
        if (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole) {
          button->click();
          return;
        }
      }
      box->accept();
    } else if (auto* dialog = qobject_cast<QDialog*>(widget)) {
      Seen << dialog->windowTitle();
      if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("ButtonYes")))
        yes->click();
      else
        dialog->accept();
    }
  }
};

struct TWindowRig {
  QTemporaryDir Home;
  TInstantAnswers Answers;
  std::unique_ptr<TFormMasterKVZ> Window;

  explicit TWindowRig(const QString& recorder) {
    qputenv("VELMAROND_HOME", Home.path().toUtf8());
    qunsetenv("VELMAROND_VIRTUAL_RECORDERS");
    Window = std::make_unique<TFormMasterKVZ>(TProgramFolders::Under(Home.path()), QStringList{});
    Window->UsePlatform(std::make_unique<vrec::VirtualPlatform>(std::vector<std::string>{recorder.toStdString()}, 'V'));
    Window->FormCreate();
    QApplication::processEvents();
  }
  TBurnWorkflows& Workflows() { return Window->Pieces().Workflows(); }

  // The files arrive as a drop from a file manager would bring them.
  void Drop(const QStringList& paths) {
    QMimeData drop;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    drop.setUrls(urls);
    TCompilationController& compilation = Window->Compilation();
    compilation.Model().dropMimeData(&drop, Qt::CopyAction, -1, -1, {});
    QApplication::processEvents();
    compilation.Adder().WaitUntilDone();
    while (compilation.Adding()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QApplication::processEvents();
  }

  // Runs a command and the event loop until the operation it starts has run its follow-up. Returns
  // the wall time in ms from the command to the end of the follow-up.
  double RunCommand(int command, TStallMeter& meter) {
    QEventLoop loop;
    bool sawBusy = false;
    QElapsedTimer clock;
    const auto connection = QObject::connect(&Workflows(), &TBurnWorkflows::BusyChanged, &loop, [&](bool busy) {
      if (busy) sawBusy = true;
      if (!busy && sawBusy) loop.quit();
    });
    meter.Start();
    clock.start();
    Window->ActionByTextIndex(command)->trigger();
    if (Workflows().IsBusy() || !sawBusy) loop.exec();
    const double ms = clock.nsecsElapsed() / 1e6;
    meter.Stop();
    QObject::disconnect(connection);
    return ms;
  }
};

const char* OperationName(TRunning running) {
  switch (running) {
    case TRunning::Nothing: return "questions, hand-over and layout";
    case TRunning::DataBurn: return "data burn";
    case TRunning::AudioConversion: return "audio conversion";
    case TRunning::AudioBurn: return "audio burn";
    default: return "other";
  }
}

QString StateOf(TWindowRig& rig) {
  return QStringLiteral("%1/engine %2/cue writer %3")
      .arg(OperationName(rig.Workflows().RunningOperation()))
      .arg(static_cast<int>(rig.Window->Engines().Data().EngineStatus()))
      .arg(rig.Window->Engines().Audio().Busy() ? "busy" : "idle");
}

void PrintStalls(const TStallMeter& meter) {
  std::printf("  timeline (ms, operation/engine status/cue writer):");
  for (const auto& [ms, state] : meter.Timeline) std::printf(" %.0f %s;", ms, qPrintable(state));
  std::printf("\n");
  for (const auto& [running, longest] : meter.ByOperation)
    std::printf("  longest stall during %s: %.1f ms, ending at %.0f ms (in it the window thread's CPU time %.1f ms, waiting for a core "
                "%.1f ms; the most CPU time between two ticks %.1f ms; %ld ticks)\n",
                OperationName(running), longest.WallMs - MeterIntervalMs, longest.EndMs, longest.CpuMs, longest.WaitMs, longest.MostCpuMs,
                longest.Ticks);
}

int MeasureBurn(const QString& recorder, const QString& tree, bool withMeter) {
  TWindowRig rig(recorder);
  TSettingsFields& settings = rig.Window->Settings();
  settings.VerifyAfterWrite = false;
  settings.EjectAfterWrite = false;
  rig.Drop({tree});
  const int nodes = rig.Window->Compilation().Tree().Totals().NodeCount;
  TStallMeter meter([&rig] { return rig.Workflows().RunningOperation(); }, [&rig] { return StateOf(rig); });
  meter.Enabled = withMeter;
  const double load = LoadAverage();
  const double ms = rig.RunCommand(BurnData, meter);
  const QString done = rig.Window->Languages().GetLanguageText(11, 18);
  const bool ok = rig.Window->Log().Html().contains(done);
  std::printf("window burn: %.1f ms from the Burn command to the end of its follow-up (%.1f ms of it in the "
              "questions, answered at once); %d entries; finalize %s; load average %.2f%s\n",
              ms, rig.Answers.OpenMs, nodes, settings.CloseDisc ? "yes" : "no", load, ok ? "" : "; FAILED");
  if (withMeter) PrintStalls(meter);
  std::fflush(stdout);
  return ok ? 0 : 1;
}

int MeasureAudio(const QString& recorder, const QString& wavFolder, const QStringList& files) {
  TWindowRig rig(recorder);
  rig.Window->Settings().WavFolder = wavFolder.endsWith(QLatin1Char('/')) ? wavFolder : wavFolder + QLatin1Char('/');
  rig.Window->Settings().EjectAfterWrite = false;
  rig.Drop(files);
  TStallMeter meter([&rig] { return rig.Workflows().RunningOperation(); }, [&rig] { return StateOf(rig); });
  const double load = LoadAverage();
  const double ms = rig.RunCommand(BurnAudio, meter);
  const QString done = rig.Window->Languages().GetLanguageText(11, 57);
  const bool ok = rig.Window->Log().Html().contains(done);
  std::printf("window audio CD: %.1f ms from the command to the end of its follow-up, %lld files; load average %.2f%s\n",
              ms, static_cast<long long>(files.size()), load, ok ? "" : "; FAILED");
  PrintStalls(meter);
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 4 && args[1] == QLatin1String("burn"))
    return MeasureBurn(args[2], args[3], !args.contains(QLatin1String("--no-meter")));
  if (args.size() >= 5 && args[1] == QLatin1String("audio")) return MeasureAudio(args[2], args[3], args.mid(4));
  std::fprintf(stderr,
               "usage: window_bench burn RECORDER_FOLDER TREE_FOLDER [--no-meter]\n"
               "       window_bench audio RECORDER_FOLDER WAV_FOLDER AUDIO_FILE...\n");
  return 2;
}
