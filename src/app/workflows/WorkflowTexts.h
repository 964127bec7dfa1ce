#pragma once
// Numbers and figures the workflows put into their log lines.

#include <QLocale>
#include <QString>
#include <QtGlobal>

namespace velmarond::app {

// The texts of this program's own checks, in their own section of the language files.
inline constexpr int OwnTextSection = 43;
enum TOwnText {
  OwnTextOperationRunning = 0,  // a second operation while one runs
  OwnTextIsoTargetIsSource = 1,
  OwnTextCannotConvert = 2,     // a source the decoder cannot read: the audio burn stops
  OwnTextTooManyTracks = 3,
  OwnTextSettingsNotSaved = 4,  // the settings file could not be written; the previous one stays
};

// KiB/s of one × of the medium, by the data engine's media type.
inline double SpeedBase(int mediaType) {
  if (mediaType >= 4 && mediaType <= 12) return 1385.0;
  if (mediaType >= 13 && mediaType <= 19) return 4495.5;
  return 176.46;
}

// "#,##0.00": two decimals, thousands grouped.
inline QString MByteText(double value) { return QLocale(QLocale::English).toString(value, 'f', 2); }
// Sectors of 2048 bytes as megabytes.
inline QString SectorsAsMBytes(quint64 sectors) { return MByteText(static_cast<double>(sectors) / 512.0); }

}  // namespace velmarond::app
