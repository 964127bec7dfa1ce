/*
 * Turns the compilation's totals and the optional recorder facts into the texts, colours and
 * visibility of each gauge panel. The byte total is converted once to MiB, GiB and minutes are
 * taken from the seconds. Each row of MediumRows picks one of these values, colours it against its
 * two limits and shows it as a percentage. The last panel compares the compilation with the free
 * space of the disc in the recorder.
 */
#include "app/compilation/DiscSpace.h"

#include <cmath>

#include "app/core/Languages.h"

namespace velmarond::app {
namespace {

// One medium family, in TMedium order: the features that make it visible, its unit, the green and
// red limits in that unit, and Divisor, a hundredth of the red limit, so value / Divisor is the
// percentage of it.
struct TMediumRow {
  std::initializer_list<int> Features;
  enum { Megabytes, Minutes, Gigabytes } Value;
  double Green, Red, Divisor;
  const char* Placeholder;
  int ValueText, CaptionText;
};

const TMediumRow MediumRows[] = {
    {{FeatureCdR, FeatureCdRw}, TMediumRow::Megabytes, 650, 700, 7, "<#percent_cd>", 7, 26},
    {{FeatureCdR, FeatureCdRw}, TMediumRow::Minutes, 74, 80, 0.8, "<#percent_cd_audio>", 8, 27},
    {{FeatureDvdRam, FeatureDvdMinusR, FeatureDvdMinusRw, FeatureDvdPlusRw, FeatureDvdPlusR}, TMediumRow::Gigabytes,
     3.933, 4.37, 0.0437, "<#percent_dvd>", 9, 28},
    {{FeatureDvdPlusRDl}, TMediumRow::Gigabytes, 7.164, 7.96, 0.0796, "<#percent_dvddl>", 10, 29},
    {{FeatureBdR, FeatureBdRe}, TMediumRow::Gigabytes, 20.9763, 23.307, 0.23307, "<#percent_bluray>", 11, 30},
    {{FeatureHdDvdR, FeatureHdDvdRw}, TMediumRow::Gigabytes, 12.6369, 14.041, 0.14041, "<#percent_hddvd>", 12, 31},
};

const char* const MediumNames[] = {"UNKNOWN", "CD ROM",   "CD R",     "CD RW",      "DVD ROM",  "DVD - R",  "DVD RAM",
                                   "DVD - RW", "DVD RWRO", "DVD RWSR", "DVD + RW", "DVD + R", "DVD + R DL", "BD ROM",
                                   "BD R",    "BD RRR",   "BD RE",    "DD CD ROM", "DD CD R", "DD CD RW"};

// nearbyint under the default rounding mode rounds halves to even: 2.5 becomes 2, 3.5 becomes 4.
qint64 RoundEven(double value) { return static_cast<qint64>(std::nearbyint(value)); }
qint64 Trunc(double value) { return static_cast<qint64>(std::trunc(value)); }

bool HasAny(const QSet<int>& features, std::initializer_list<int> wanted) {
  for (int feature : wanted)
    if (features.contains(feature)) return true;
  return false;
}

QString With(const char* name, const QString& value) { return QLatin1String(name) + QLatin1Char('=') + value; }
QString With(const char* name, qint64 value) { return With(name, QString::number(value)); }

}  // namespace

QString MediumName(int mediaType) {
  // Numbers outside 0..19 get the first name.
  return mediaType >= 0 && mediaType < 20 ? QLatin1String(MediumNames[mediaType]) : QLatin1String(MediumNames[0]);
}

TDiscSpaceState ComputeDiscSpace(const TLanguages& texts, double totalSeconds, qint64 totalBytes, int files,
                                 int folders, const std::optional<TRecorderFacts>& recorder) {
  // Binary units: 1,572,864 bytes is 1.5 MiB, shown as 2 by RoundEven.
  const double mb = static_cast<double>(totalBytes) / 1024 / 1024;
  const double gb = mb / 1024;
  const double minutes = totalSeconds / 60;
  TDiscSpaceState state;
  state.TotalData = mb >= 1024 ? texts.GetLanguageTextWith(27, 2, {With("<#GB>", RoundEven(gb))})
                               : texts.GetLanguageTextWith(27, 1, {With("<#MB>", RoundEven(mb))});
  state.TotalAudio = texts.GetLanguageTextWith(27, minutes != 0 ? 4 : 3, {With("<#minutes>", RoundEven(minutes))});
  state.Files = texts.GetLanguageTextWith(27, 5, {With("<#files>", files)});
  state.Folders = texts.GetLanguageTextWith(27, 6, {With("<#directories>", folders)});

  const bool ready = recorder ? recorder->Ready : true;
  for (std::size_t i = 0; i < state.Media.size(); ++i) {
    const TMediumRow& row = MediumRows[i];
    TGaugePanel& panel = state.Media[i];
    const double value = row.Value == TMediumRow::Megabytes ? mb : row.Value == TMediumRow::Minutes ? minutes : gb;
    panel.Visible = !recorder || HasAny(recorder->Features, row.Features);
    // For the data CD row, 680 MB is above 650 and not above 700, so yellow, and the value shows
    // Trunc(680 / 7) = 97.
    panel.Colour = !ready ? GaugeGrey : value <= row.Green ? GaugeGreen : value > row.Red ? GaugeRed : GaugeYellow;
    panel.Caption = texts.GetLanguageText(27, row.CaptionText);
    panel.Value = texts.GetLanguageTextWith(27, row.ValueText, {With(row.Placeholder, Trunc(value / row.Divisor))});
  }

  TGaugePanel& current = state.Current;
  current.Caption = texts.GetLanguageText(27, 32);
  current.Colour = GaugeGrey;
  // With no recorder or one that is not ready, the current panel stays grey with the small-font
  // text.
  if (!recorder || !recorder->Ready) {
    current.SmallFont = true;
    current.Value = texts.GetLanguageText(27, 25);
    current.Hint = texts.GetLanguageText(27, 24);
    return state;
  }
  // Without free sectors there is no capacity to compare with, and the percentages below would
  // divide by zero.
  if (!recorder->Writable || recorder->FreeSectors == 0) {
    current.Value = texts.GetLanguageText(27, 23);
    current.Hint = texts.GetLanguageText(27, 22);
    return state;
  }
  const double capacity = static_cast<double>(recorder->FreeSectors) * 2048 / 1024 / 1024;
  // 512,000 free sectors give 1000 MB, so 900 MB is green (up to 90 percent), 950 yellow, 1001
  // red.
  current.Colour = mb > capacity ? GaugeRed : mb <= capacity - capacity / 100 * 10 ? GaugeGreen : GaugeYellow;
  const bool writesCd = HasAny(recorder->Features, {FeatureCdR, FeatureCdRw});
  QStringList hint{MediumName(recorder->MediaType)};
  const qint64 percentData = Trunc(mb / (capacity / 100));
  if (writesCd && minutes > 0) {
    // The minutes are divided by a hundredth of capacity / 8.75. With 1000 MB that is about
    // 1.1429, so 57 minutes gives Trunc(49.875) = 49.
    const qint64 percentAudio = Trunc(minutes / (capacity / 8.75 / 100));
    const QStringList values{With("<#percent_data>", percentData), With("<#percent_audio>", percentAudio)};
    current.Value = texts.GetLanguageTextWith(27, 13, values);
    hint.append(texts.GetLanguageTextWith(27, 14, values));
  } else {
    current.Value = texts.GetLanguageTextWith(27, 15, {With("<#percent_data>", percentData)});
    hint.append(texts.GetLanguageTextWith(27, 16, {With("<#percent_data>", percentData)}));
  }
  // From 1024 MB the sizes are shown in GB with two decimals, below that in whole MB.
  if (mb >= 1024)
    hint.append(texts.GetLanguageTextWith(27, 18, {With("<#GB>", QString::number(gb, 'f', 2)),
                                                   With("<#current_GB>", QString::number(capacity / 1024, 'f', 2))}));
  else
    hint.append(texts.GetLanguageTextWith(27, 17, {With("<#MB>", RoundEven(mb)), With("<#current_MB>", RoundEven(capacity))}));
  if (!writesCd)
    hint.append(texts.GetLanguageText(27, 21));
  else if (minutes > 0)
    hint.append(texts.GetLanguageTextWith(27, 19, {With("<#minutes>", Trunc(minutes)), With("<#current_minutes>", 80)}));
  else
    hint.append(texts.GetLanguageText(27, 20));
  current.Hint = hint.join(QStringLiteral("\r\n"));
  return state;
}

}  // namespace velmarond::app
