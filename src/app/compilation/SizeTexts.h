#pragma once
// Byte counts and playing times as the compilation shows them.

#include <QString>
#include <QStringList>

namespace velmarond::app {

enum class TSizeUnit { Bytes, KB, MB, GB, Automatic };
enum class TDecimals { None, Two };

// KB is the byte count / 1024 rounded up; MB and GB divide the KB value further without rounding.
// Automatic starts at KB and divides while the value is above 1024, stopping at GB. Thousands are
// separated; bytes and KB never show decimals.
QString SizeText(qint64 bytes, TSizeUnit unit, TDecimals decimals = TDecimals::Two);

struct TDurationParts {
  qint64 TotalMinutes = 0;
  qint64 TotalSeconds = 0;
  qint64 Minutes = 0;
  qint64 Seconds = 0;
  qint64 Milliseconds = 0;
};
TDurationParts SplitDuration(double seconds);

// "<#SizeByte>=..", "<#SizeKB>=.." ... and "<#SizeAuto>=..".
QStringList SizePlaceholders(qint64 bytes);
// "<#TotalMinutes>=..", ..., "<#MSeconds>=..".
QStringList DurationPlaceholders(double seconds);

// The size column of a file: the size, and for audio " - m.s.ms".
QString FileSizeColumnText(qint64 bytes, bool isAudio, double duration);

}  // namespace velmarond::app
