#pragma once
// The recorder both drive engines work on, and the write speeds it offers for the inserted disc.
// The window shows what this piece decides: the recorder list, the selected entry, the speed list.
// Device lines look like "1:0:0,V: VENDOR PRODUCT REV"; on Linux the letter after the comma is the
// one our platform gave the drive, and it is the key both engines' lists share.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/compilation/DiscSpace.h"

namespace velmarond::app {

class TDriveEngines;
class TLanguages;
struct TOperationState;
struct TSettingsFields;

// The line as the recorder list shows it: as it is when it starts with the drive's address, else with
// its second character made a ':'.
QString DriveDisplayName(const QString& deviceLine);
// The first character after the first ',' in upper case; none without a ','.
std::optional<QChar> DriveLetterOf(const QString& deviceLine);
// KiB/s of the 1x speed of a medium by the data engine's media type.
double OneTimesSpeed(int mediaType);
// The data engine's write speed for a speed factor (0: the drive's maximum).
quint16 DataWriteSpeedFor(int speedFactor, int mediaType);
// "16 X (22,160 KB/s)"
QString SpeedEntryText(int factor, quint32 kilobytesPerSecond);
// The factor before " X" of a speed entry; 0 (maximum) for "Max", "None" or anything without a number.
int SpeedFactorOfEntry(const QString& text);

struct TSpeedList {
  QStringList Entries;
  int Selected = 0;
  bool Probed = false;  // false when the drive never became ready: the list is probed again next time
};

class TDriveSelection {
 public:
  using TLogger = std::function<void(const QString& text)>;
  TDriveSelection(TDriveEngines& engines, TSettingsFields& settings, const TLanguages& texts, TLogger log);

  // Both engines list the platform's drives through the one transport Linux has.
  void InitializeDataDrives();
  void InitializeAudioDrive();

  // The data engine's device lines, in its order (physical drives, then virtual recorders).
  QStringList DeviceLines() const;
  // Chooses the recorder at start: the saved index, else the first writer. Returns the index to show
  // (the saved index, reset to 0 when beyond the list); logs when no writer was found.
  int FillRecorderList();
  bool SelectDataDriveByName(const QString& line);
  bool SelectFirstRecorder();
  bool SelectAudioDriveByName(const QString& line);
  // The user chose entry `index`; false (and logged) when no writer could be selected.
  bool ChangeRecorder(int index);

  void ApplyDataSettings(TOperationState& operation);
  void ApplyAudioSettings();

  // Tries every speed from the fastest down and lists what the drive takes. `waiting` runs after the
  // waiting text was logged, so the window can show it before the drive is asked.
  TSpeedList ProbeSpeeds(const std::function<void()>& waiting);

  // What the disc-space gauge needs to know about the selected recorder and its disc; none without
  // a selected recorder.
  std::optional<TRecorderFacts> RecorderFacts();

  QString SelectedLine() const;
  QString SelectedDisplayName() const { return DriveDisplayName(SelectedLine()); }
  std::optional<QChar> SelectedLetter() const { return DriveLetterOf(SelectedLine()); }
  bool HasSelection() const { return Selected; }

 private:
  bool WaitUntilReady();

  TDriveEngines& Engines;
  TSettingsFields& Settings;
  const TLanguages& Texts;
  TLogger Log;
  bool Selected = false;
};

}  // namespace velmarond::app
