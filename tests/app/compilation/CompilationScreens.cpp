// Screenshots of the compilation for looking at, not a test: the main window with a few hundred
// files in folders and the gauge in each colour, the properties window and the drop window. Run
// under Xvfb: compilation_screens OUTPUT_FOLDER (each picture is taken of the whole screen with
// ImageMagick's import, so it shows what a user would see).

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include "../ScreenShot.h"
#include "TreeFixtures.h"
#include "app/compilation/CompilationController.h"
#include "app/compilation/CompilationView.h"
#include "app/compilation/FormDrop.h"
#include "app/core/FormMasterKVZ.h"

using namespace velmarond::app;
using namespace velmarond::app::testing;

namespace {

// Polls every 50 ms until a modal window exists, then closes that one and stops polling.
void CloseModalsSoon() {
  QTimer::singleShot(50, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    else CloseModalsSoon();
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Without an output folder it exits with 2 before anything is created.
  if (argc < 2) return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir home, files;
  qputenv("VELMAROND_HOME", home.path().toUtf8());
  // A compilation of a few hundred files in folders; one sparse file sets the total size.
  const QString root = files.filePath("Holiday photos 2026");
  // 6 folders of 50 files, numbered folder * 100 + file, sized from 1000 to 2813 bytes (1000 + 49
  // * 37 for the last).
  for (int folder = 0; folder < 6; ++folder)
    for (int file = 0; file < 50; ++file)
      MakeFile(root + QStringLiteral("/Day %1/IMG_%2.jpg").arg(folder + 1).arg(folder * 100 + file, 4, 10, QLatin1Char('0')),
               1000 + file * 37);
  MakeFile(files.filePath("Documents/report.pdf"), 81234);
  MakeFile(files.filePath("Documents/notes.txt"), 512);
  MakeFile(files.filePath("Documents/.hidden settings"), 12);
  // Created with one byte; each state below resizes it.
  const QString big = MakeFile(files.filePath("video.mkv"), 1);

  CloseModalsSoon();  // the first run's language chooser
  TFormMasterKVZ window(TProgramFolders::Under(home.path()), {});
  window.FormCreate();
  window.move(0, 0);
  window.resize(1200, 800);
  TCompilationController& compilation = window.Compilation();
  compilation.AddPaths({root, files.filePath("Documents"), big}, TCompilationController::TOrder::AsGiven,
                       TCompilationController::TPlaylists::Import);
  compilation.Adder().WaitUntilDone();
  TCompilationView* view = compilation.View();
  view->expand(compilation.Model().index(0, 0));
  view->expand(compilation.Model().index(0, 0, compilation.Model().index(0, 0)));
  view->setCurrentIndex(compilation.Model().index(1, 0, compilation.Model().index(0, 0)));

  struct TState {
    const char* Name;
    qint64 Size;
    TRecorderFacts Facts;
  };
  const QSet<int> everything = {FeatureCdR, FeatureCdRw, FeatureDvdPlusR, FeatureDvdPlusRDl, FeatureBdR, FeatureHdDvdR};
  // The sizes are 300, 680 and 800 MiB and 5 GiB; the recorder facts are shown as given.
  const TState states[] = {
      {"main-green", 300ll << 20, {everything, true, true, 359833, 2}},
      {"main-yellow", 680ll << 20, {everything, true, true, 359833, 2}},
      {"main-red", 800ll << 20, {everything, true, true, 359833, 2}},
      {"main-grey", 680ll << 20, {everything, false, false, 0, 0}},
      {"main-dvd-recorder", 5ll << 30, {{FeatureDvdPlusR, FeatureDvdPlusRDl}, true, true, 2295104, 11}},
  };
  // Each state clears the tree and re-adds the files, so the totals pick up the resized file. The
  // facts and a full refresh then set the gauge before the shot.
  for (const TState& state : states) {
    QFile(big).resize(state.Size);
    compilation.Tree().Clear();
    compilation.AddPaths({root, files.filePath("Documents"), big}, TCompilationController::TOrder::AsGiven,
                         TCompilationController::TPlaylists::Import);
    compilation.Adder().WaitUntilDone();
    view->expand(compilation.Model().index(0, 0));
    view->expand(compilation.Model().index(0, 0, compilation.Model().index(0, 0)));
    compilation.SetRecorderFacts(state.Facts);
    window.RefreshCompilationState(TRefresh::Full);
    Shoot(out, state.Name);
  }

  view->setCurrentIndex(compilation.Model().index(0, 0));
  compilation.ShowProperties();
  Settle();
  // The properties window is found by object name and moved to 700, 150 before the shot, then
  // closed so the next one starts fresh.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "FormProperties") top->move(700, 150);
  Shoot(out, "properties-folder");
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "FormProperties") top->close();
  const QModelIndex documents = compilation.Model().index(1, 0);
  view->setCurrentIndex(compilation.Model().index(0, 0, documents));
  compilation.ShowProperties();
  Settle();
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "FormProperties") top->move(700, 150);
  Shoot(out, "properties-file");
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "FormProperties") top->close();

  // Armed before the trigger because the action's modal dialog does not return until closed; the
  // timer takes the shot and closes it.
  QTimer::singleShot(800, [&out] {
    Shoot(out, "add-dialog");
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  window.Settings().AddDialogFolder = files.path();
  window.ActionByTextIndex(34)->trigger();

  // Position and alpha are set before the drop window is shown so that it opens with them.
  window.Settings().DropWindowLeft = 500;
  window.Settings().DropWindowTop = 300;
  window.Settings().DropWindowAlpha = 230;
  compilation.ShowDropWindow();
  Shoot(out, "drop-window");
  compilation.CloseDropWindow();
  return 0;
}
