#pragma once
// The per-user folders of the program, as the XDG base directories place them: the settings file in
// $XDG_CONFIG_HOME/velmarond/, data (languages, queue, WAV files) in $XDG_DATA_HOME/velmarond/ (where
// the default virtual recorder lives too), temporary files in $XDG_CACHE_HOME/velmarond/temp/.
// $VELMAROND_HOME puts everything into one folder instead. Every path ends in a separator.

#include <QString>

namespace velmarond::app {

struct TProgramFolders {
  QString ProgramFolder;  // data
  QString TempFolder;
  QString QueueFolder;
  QString LanguagesFolder;
  QString ConfigFolder;   // the settings file

  static TProgramFolders FromEnvironment();
  // Everything in one folder.
  static TProgramFolders Under(const QString& programFolder);
  bool CreateAll() const;
  // Before the settings moved to the configuration folder they were kept with the data: a file there
  // moves over once, when the configuration folder has none yet. True when a file was moved.
  bool MoveOldSettingsFile() const;
};

}  // namespace velmarond::app
