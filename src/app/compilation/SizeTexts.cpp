/*
 * Formats byte counts in a fixed unit or the largest fitting one, with English digit grouping. It
 * also splits durations in seconds into the parts that placeholders and columns show.
 */
#include "app/compilation/SizeTexts.h"

#include <QLocale>
#include <cmath>

namespace velmarond::app {
namespace {

const char* const UnitNames[] = {"bytes", "KB", "MB", "GB"};

// The English locale fixes the separators whatever the system locale is: 1234 becomes "1,234".
QString Number(double value, int decimals) {
  QLocale locale(QLocale::English);
  return locale.toString(value, 'f', decimals);
}

// Banker's rounding, as the duration and gauge figures want it.
double RoundHalfEven(double value) { return std::nearbyint(value); }

}  // namespace

QString SizeText(qint64 bytes, TSizeUnit unit, TDecimals decimals) {
  // Kilobytes rounded up: 1536 bytes give 2, and zero or negative counts give 0.
  const qint64 kb = bytes <= 0 ? 0 : (bytes + 1023) / 1024;
  int index = 0;
  double value = static_cast<double>(bytes);
  if (unit == TSizeUnit::Automatic) {
    index = 1;
    value = static_cast<double>(kb);
    // Stops at GB, so larger sizes stay in GB; 5,000,000 bytes give 4883 KB, then 4.77 MB with two
    // decimals.
    while (value > 1024 && index < 3) {
      value /= 1024;
      ++index;
    }
  } else if (unit != TSizeUnit::Bytes) {
    // The unit's numeric value picks the UnitNames entry and, less one, how many times the
    // kilobytes are divided by 1024.
    index = static_cast<int>(unit);
    value = static_cast<double>(kb);
    for (int i = 1; i < index; ++i) value /= 1024;
  }
  // Bytes and KB never get decimals; without two decimals the value is truncated, not rounded.
  const int places = index >= 2 && decimals == TDecimals::Two ? 2 : 0;
  if (places == 0) value = std::trunc(value);
  return Number(value, places) + QLatin1Char(' ') + QLatin1String(UnitNames[index]);
}

// Non-positive and NaN input give default parts; 125.4567 gives TotalMinutes 2, TotalSeconds 125,
// Minutes 2, Seconds 5, Milliseconds 457.
TDurationParts SplitDuration(double x) {
  TDurationParts parts;
  if (!(x > 0)) return parts;
  parts.TotalMinutes = static_cast<qint64>(RoundHalfEven(x / 60));
  parts.TotalSeconds = static_cast<qint64>(RoundHalfEven(x));
  parts.Minutes = static_cast<qint64>(std::trunc(x / 60));
  parts.Seconds = static_cast<qint64>(std::trunc(x - static_cast<double>(parts.Minutes) * 60));
  parts.Milliseconds = static_cast<qint64>(RoundHalfEven((x - std::trunc(x)) * 1000));
  return parts;
}

QStringList SizePlaceholders(qint64 bytes) {
  return {QStringLiteral("<#SizeByte>=") + SizeText(bytes, TSizeUnit::Bytes),
          QStringLiteral("<#SizeKB>=") + SizeText(bytes, TSizeUnit::KB),
          QStringLiteral("<#SizeMB>=") + SizeText(bytes, TSizeUnit::MB),
          QStringLiteral("<#SizeGB>=") + SizeText(bytes, TSizeUnit::GB),
          QStringLiteral("<#SizeAuto>=") + SizeText(bytes, TSizeUnit::Automatic)};
}

QStringList DurationPlaceholders(double seconds) {
  const TDurationParts parts = SplitDuration(seconds);
  return {QStringLiteral("<#TotalMinutes>=%1").arg(parts.TotalMinutes),
          QStringLiteral("<#TotalSeconds>=%1").arg(parts.TotalSeconds),
          QStringLiteral("<#Minutes>=%1").arg(parts.Minutes), QStringLiteral("<#Seconds>=%1").arg(parts.Seconds),
          QStringLiteral("<#MSeconds>=%1").arg(parts.Milliseconds)};
}

QString FileSizeColumnText(qint64 bytes, bool isAudio, double duration) {
  QString text = SizeText(bytes, TSizeUnit::Automatic);
  if (isAudio) {
    const TDurationParts parts = SplitDuration(duration);
    text += QStringLiteral(" - %1.%2.%3").arg(parts.Minutes).arg(parts.Seconds).arg(parts.Milliseconds);
  }
  return text;
}

}  // namespace velmarond::app
