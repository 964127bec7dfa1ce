// Saves the settings or a project over and over, the way the program does, until it is killed. Each
// save writes a new generation number into every value; after a save has returned, the number goes to
// stdout, so the test knows which generation the file must hold at least.
//
//   save_loop settings FOLDER   the settings file of a program folder
//   save_loop project FILE      a project file

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "SaveGenerations.h"
#include "app/compilation/ProjectFile.h"
#include "app/core/SettingsStore.h"

using namespace velmarond::app;
using namespace velmarond::faults;

namespace {

void Acknowledge(qint64 generation) {
  std::printf("%lld\n", static_cast<long long>(generation));
  std::fflush(stdout);
}

int SettingsLoop(const QString& folder) {
  TSettingsStore store(folder);
  const TSettingsLoadOutcome outcome = store.LoadSettingsFile(1);
  if (!outcome.DamagedFileKeptAs.isEmpty()) std::fprintf(stderr, "kept aside: %s\n", qPrintable(outcome.DamagedFileKeptAs));
  qint64 generation = SettingsGeneration(store).value_or(0);
  for (;;) {
    ++generation;
    WriteSettingsGeneration(store, generation);
    if (auto saved = store.SaveSettingsFile(); !saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.GetError().Text.c_str());
      return 2;
    }
    Acknowledge(generation);
  }
}

int ProjectLoop(const QString& path) {
  qint64 generation = 0;
  if (auto loaded = LoadProjectFile(path); std::holds_alternative<TLoadedProject>(loaded))
    generation = ProjectGeneration(std::get<TLoadedProject>(loaded)).value_or(0);
  for (;;) {
    ++generation;
    const TCompilationTree tree = ProjectTreeOfGeneration(generation);
    if (auto saved = SaveProject(path, *tree.Root(), VolumeNameOfGeneration(generation)); !saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.GetError().Text.c_str());
      return 2;
    }
    Acknowledge(generation);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) return 64;
  const QString where = QString::fromLocal8Bit(argv[2]);
  if (std::strcmp(argv[1], "settings") == 0) return SettingsLoop(where);
  if (std::strcmp(argv[1], "project") == 0) return ProjectLoop(where);
  return 64;
}
