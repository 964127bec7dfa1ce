/*
 * Works out the per-user folders and prepares them on disk. FromEnvironment uses one of two
 * layouts: a single folder from VELMAROND_HOME, built by Under, or the XDG layout, which starts
 * from Under on the data folder and then replaces the configuration and temporary folders.
 * CreateAll and MoveOldSettingsFile then act on those paths.
 */
#include "app/core/ProgramFolders.h"

#include <QDir>
#include <QFile>

#include "app/core/SettingsStore.h"

namespace velmarond::app {
namespace {

QString WithSeparator(const QString& folder) {
  // cleanPath drops a trailing slash, so "/a//b/" becomes "/a/b" and then "/a/b/"; the root "/"
  // keeps its single slash.
  QString cleaned = QDir::cleanPath(folder);
  if (!cleaned.endsWith(QLatin1Char('/'))) cleaned += QLatin1Char('/');
  return cleaned;
}

// An XDG base directory: the variable when it holds an absolute path (relative ones are to be
// ignored), else the default under the home folder.
QString BaseDirectory(const char* variable, const QString& underHome) {
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
  return QDir::homePath() + QLatin1Char('/') + underHome;
}

}  // namespace

TProgramFolders TProgramFolders::Under(const QString& programFolder) {
  const QString folder = WithSeparator(programFolder);
  return {folder, folder + QStringLiteral("temp/"), folder + QStringLiteral("queue/"),
          folder + QStringLiteral("languages/"), folder};
}

TProgramFolders TProgramFolders::FromEnvironment() {
  const QString home = qEnvironmentVariable("VELMAROND_HOME");
  // A relative VELMAROND_HOME is made absolute against the working directory, unlike the XDG
  // variables.
  if (!home.isEmpty()) return Under(QDir(home).absolutePath());
  TProgramFolders folders = Under(BaseDirectory("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/velmarond"));
  folders.ConfigFolder = WithSeparator(BaseDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/velmarond"));
  folders.TempFolder = WithSeparator(BaseDirectory("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/velmarond/temp"));
  return folders;
}

bool TProgramFolders::CreateAll() const {
  bool created = true;
  // mkpath runs before the && so one failure does not skip the remaining folders.
  for (const QString& folder : {ProgramFolder, TempFolder, QueueFolder, LanguagesFolder, ConfigFolder})
    created = QDir().mkpath(folder) && created;
  return created;
}

bool TProgramFolders::MoveOldSettingsFile() const {
  // In the single-folder layout both name the same folder, so there is nothing to move.
  if (QDir(ConfigFolder) == QDir(ProgramFolder)) return false;
  const QString name = QString::fromLatin1(SettingsFileName);
  const QString oldPath = ProgramFolder + name;
  const QString newPath = ConfigFolder + name;
  if (!QFile::exists(oldPath) || QFile::exists(newPath)) return false;
  QDir().mkpath(ConfigFolder);
  return QFile::rename(oldPath, newPath);
}

}  // namespace velmarond::app
