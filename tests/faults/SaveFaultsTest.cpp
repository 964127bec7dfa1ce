// The settings and project files against a process killed in the middle of a save, and against a
// folder that cannot be written: the file on disk is always one whole save, never older than the
// last save that returned, and a save that cannot be done says why and leaves the previous file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <ostream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "SaveGenerations.h"

using namespace velmarond;
using namespace velmarond::app;
using namespace velmarond::faults;

extern char** environ;

namespace {

enum class TSavedFile { Settings, Project };

struct TSaveCase {
  const char* Name;
  TSavedFile File;
};
void PrintTo(const TSaveCase& saveCase, std::ostream* out) { *out << saveCase.Name; }

// The path save_loop is given, and the file it writes there.
QString LoopArgument(TSavedFile file, const QDir& dir) {
  return file == TSavedFile::Settings ? dir.path() : dir.filePath(QStringLiteral("work.kvz"));
}
QString SavedPath(TSavedFile file, const QDir& dir) {
  return file == TSavedFile::Settings ? dir.filePath(QString::fromLatin1(SettingsFileName)) : LoopArgument(file, dir);
}

// Loads the file as the program would at its next start; the generation found, or a failure text.
std::variant<qint64, std::string> LoadGeneration(TSavedFile file, const QDir& dir) {
  if (file == TSavedFile::Settings) {
    TSettingsStore store(dir.path());
    const TSettingsLoadOutcome outcome = store.LoadSettingsFile(1);
    if (!outcome.Loaded) return "settings not loaded: " + outcome.FailureText.toStdString();
    if (auto generation = SettingsGeneration(store)) return *generation;
    return std::string("the settings mix values of different saves");
  }
  auto loaded = LoadProjectFile(SavedPath(file, dir));
  if (auto* error = std::get_if<TProjectError>(&loaded)) return "project not loaded: " + error->Text.toStdString();
  if (auto generation = ProjectGeneration(std::get<TLoadedProject>(loaded))) return *generation;
  return std::string("the project mixes parts of different saves");
}

// One run of save_loop, killed with SIGKILL after a random pause once it has saved at least once.
struct TKilledRun {
  qint64 LastAcknowledged = 0;
  bool KilledMidSave = false;  // the temporary file was there: the kill fell between its creation and the rename
  std::string Failure;
};

TKilledRun RunAndKill(TSavedFile file, const QDir& dir, std::chrono::microseconds pause) {
  TKilledRun run;
  int out[2];
  if (::pipe(out) != 0) return {0, false, "no pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string binary = SAVE_LOOP_BINARY;
  const std::string mode = file == TSavedFile::Settings ? "settings" : "project";
  const std::string where = LoopArgument(file, dir).toStdString();
  char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(mode.c_str()), const_cast<char*>(where.c_str()),
                  nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return {0, false, "save_loop not started"};
  }
  std::string received;
  const auto readSome = [&](int timeoutMs) {
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(got));
    return true;
  };
  // The first save of this run, so that every kill falls on a loop that is saving.
  while (received.find('\n') == std::string::npos)
    if (!readSome(60000)) {
      run.Failure = "save_loop saved nothing within 60 s";
      break;
    }
  std::this_thread::sleep_for(pause);
  const QString temporary = SavedPath(file, dir) + QStringLiteral(".new");
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.KilledMidSave = QFile::exists(temporary);
  while (readSome(1000)) {
  }
  ::close(out[0]);
  if (run.Failure.empty() && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
    run.Failure = "save_loop ended by itself with status " + std::to_string(status);
  // Only whole lines count: a number cut by the kill was not acknowledged.
  received.erase(received.rfind('\n') + 1);
  for (std::size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos; start = end + 1)
    run.LastAcknowledged = std::max<qint64>(run.LastAcknowledged, std::stoll(received.substr(start, end - start)));
  return run;
}

class KilledDuringSave : public ::testing::TestWithParam<TSaveCase> {};

TEST_P(KilledDuringSave, FileHoldsTheLastSaveOrTheOneAfter) {
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const QDir dir(temporary.path());
  const TSavedFile file = GetParam().File;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Pauses up to a few saves long, so the kills fall anywhere in a save: building the bytes, writing
  // them, flushing them, renaming.
  std::uniform_int_distribution<int> pauseUs(0, 30000);
  constexpr int Rounds = 12;
  int midSave = 0;
  qint64 previous = 0;
  for (int round = 0; round < Rounds; ++round) {
    const TKilledRun run = RunAndKill(file, dir, std::chrono::microseconds(pauseUs(random)));
    ASSERT_EQ(run.Failure, "") << "round " << round;
    midSave += run.KilledMidSave ? 1 : 0;
    const auto loaded = LoadGeneration(file, dir);
    ASSERT_TRUE(std::holds_alternative<qint64>(loaded)) << "round " << round << ": " << std::get<std::string>(loaded);
    const qint64 generation = std::get<qint64>(loaded);
    // The save that returned last is on disk, or the one after it whose rename the kill let through.
    EXPECT_GE(generation, run.LastAcknowledged) << "round " << round << ": an acknowledged save was lost";
    EXPECT_LE(generation, run.LastAcknowledged + 1) << "round " << round;
    EXPECT_GT(generation, previous) << "round " << round << ": the loop did not continue from the file";
    previous = generation;
    EXPECT_TRUE(dir.entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty())
        << "round " << round << ": a file was damaged";
  }
  std::printf("%d of %d kills fell inside a save\n", midSave, Rounds);
}

INSTANTIATE_TEST_SUITE_P(Saves, KilledDuringSave,
                         ::testing::Values(TSaveCase{"Settings", TSavedFile::Settings},
                                           TSaveCase{"Project", TSavedFile::Project}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Holds file access to what an ordinary user may do, also when the tests run as root: the file
// system user of this thread becomes nobody, which drops root's right to write anywhere.
class TUnprivilegedFiles {
 public:
  TUnprivilegedFiles() : Root(::geteuid() == 0) {
    if (!Root) return;
    ::setfsgid(65534);
    ::setfsuid(65534);
  }
  ~TUnprivilegedFiles() {
    if (!Root) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  TUnprivilegedFiles(const TUnprivilegedFiles&) = delete;
  TUnprivilegedFiles& operator=(const TUnprivilegedFiles&) = delete;

 private:
  bool Root;
};

Result<void> SaveGeneration(TSavedFile file, const QDir& dir, qint64 generation) {
  if (file == TSavedFile::Settings) {
    TSettingsStore store(dir.path());
    WriteSettingsGeneration(store, generation);
    return store.SaveSettingsFile();
  }
  const TCompilationTree tree = ProjectTreeOfGeneration(generation);
  return SaveProject(SavedPath(file, dir), *tree.Root(), VolumeNameOfGeneration(generation));
}

QByteArray ReadAll(const QString& path) {
  QFile in(path);
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

class UnwritableFolder : public ::testing::TestWithParam<TSaveCase> {};

TEST_P(UnwritableFolder, SaveFailsWithTheReasonAndKeepsThePreviousFile) {
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const QDir dir(temporary.path());
  const TSavedFile file = GetParam().File;
  ASSERT_TRUE(SaveGeneration(file, dir, 1));
  const QString path = SavedPath(file, dir);
  const QByteArray before = ReadAll(path);
  ASSERT_FALSE(before.isEmpty());
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
  Result<void> saved;
  {
    TUnprivilegedFiles unprivileged;
    saved = SaveGeneration(file, dir, 2);
  }
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ASSERT_FALSE(saved);
  const std::string text = saved.GetError().Text;
  EXPECT_NE(text.find(path.toStdString()), std::string::npos) << text;
  EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
  const auto loaded = LoadGeneration(file, dir);
  ASSERT_TRUE(std::holds_alternative<qint64>(loaded)) << std::get<std::string>(loaded);
  EXPECT_EQ(std::get<qint64>(loaded), 1);
}

INSTANTIATE_TEST_SUITE_P(Saves, UnwritableFolder,
                         ::testing::Values(TSaveCase{"Settings", TSavedFile::Settings},
                                           TSaveCase{"Project", TSavedFile::Project}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
