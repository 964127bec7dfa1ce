#pragma once
// What the disc-space gauge shows, computed without widgets: the totals, one panel per medium family
// coloured by how full that medium would be, and the panel of the disc in the selected recorder.

#include <QColor>
#include <QSet>
#include <QString>
#include <array>
#include <optional>

namespace velmarond::app {

class TLanguages;

// Write abilities as the data engine's DeviceFeature numbers them.
enum TWriteFeature {
  FeatureCdR = 21, FeatureCdRw = 22, FeatureDvdRam = 23, FeatureDvdMinusR = 24, FeatureDvdMinusRw = 25,
  FeatureDvdPlusRw = 26, FeatureDvdPlusR = 27, FeatureDvdPlusRDl = 28, FeatureHdDvdR = 29, FeatureHdDvdRw = 30,
  FeatureBdR = 31, FeatureBdRe = 32
};

struct TRecorderFacts {
  QSet<int> Features;
  bool Ready = false;       // TestUnitReady succeeded and the drive reported a write speed
  bool Writable = false;    // blank or appendable
  quint32 FreeSectors = 0;  // free blocks of 2048 bytes
  int MediaType = 0;        // the data engine's numbering, 0..19
};

enum class TMedium { DataCd, AudioCd, Dvd, DvdDl, BluRay, HdDvd, Count };

struct TGaugePanel {
  bool Visible = true;
  QColor Colour;
  QString Caption;  // HTML
  QString Value;    // HTML
  QString Hint;
  bool SmallFont = false;
};

struct TDiscSpaceState {
  QString TotalData, TotalAudio, Files, Folders;  // HTML
  std::array<TGaugePanel, static_cast<std::size_t>(TMedium::Count)> Media;
  TGaugePanel Current;
};

inline const QColor GaugeGrey(128, 128, 128);
inline const QColor GaugeGreen(0, 255, 0);
inline const QColor GaugeYellow(255, 255, 0);
inline const QColor GaugeRed(255, 0, 0);

QString MediumName(int mediaType);

// Without recorder facts (no recorder selected yet) every family is shown and coloured by the
// compilation alone, and the current panel says "Not Ready". The files and folders are those of the
// whole compilation: counting only the last add showed "1 files" beside a compilation of three.
TDiscSpaceState ComputeDiscSpace(const TLanguages& texts, double totalSeconds, qint64 totalBytes, int files,
                                 int folders, const std::optional<TRecorderFacts>& recorder);

}  // namespace velmarond::app
