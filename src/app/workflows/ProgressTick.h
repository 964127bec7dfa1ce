#pragma once
// The computations of the burn progress window's timer: from the engines' progress values to what the
// gauges and labels show, the status text, the log lines and the tray icon. No widgets here, so every
// branch can be checked against values chosen by a test.

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "app/workflows/TimeEstimator.h"
#include "app/workflows/WorkflowHost.h"
#include "image/EngineState.h"

namespace velmarond::audio {
class TCueBurner;
}
namespace velmarond::image {
class VOVIRavadeZer;
}

namespace velmarond::app {

class TLanguages;

// A gauge's range; a maximum of 0 shows an empty bar.
struct TGauge {
  qint64 Maximum = 100;
  qint64 Value = 0;
};

struct TProgressDisplay {
  QString ProgressLabel;
  TGauge Progress, DriveBuffer, SoftwareBuffer, Speed;
  QString SpeedText, SpeedCaption, MBText, TrackName, TrackHint;
  QString Elapsed, Remaining;
};

// The data engine's progress values of one tick.
struct TDataEngineReading {
  image::TEngineStatus Status = image::TEngineStatus::Idle;
  std::uint32_t ImageSectors = 0, SectorsWritten = 0, SectorsRead = 0, VerifiedSectors = 0;
  std::uint64_t CacheFillBytes = 0;
  std::uint32_t CacheSizeMiB = 0;
  std::uint32_t DriveBufferSize = 0, DriveBufferUsed = 0;
  std::uint32_t WriteRateKBs = 0, ReadRateKBs = 0;
  QString WritingFile, ReadingFile;  // names on the disc
};

// The CUE writer's progress values of one tick.
struct TCueWriterReading {
  std::uint64_t BytesWritten = 0, TotalBytes = 0;
  std::uint32_t Track = 0;
  QString File;
  int CacheFillPercent = 0;
  std::uint32_t DeviceBufferSize = 0, DeviceFreeBufferSize = 0;
};

TDataEngineReading ReadDataEngine(image::VOVIRavadeZer& engine);
TCueWriterReading ReadCueWriter(audio::TCueBurner& writer);

// KiB/s of 1x on the medium (the main window's media type numbering).
double SpeedBase(quint8 mediaType);

enum class TTrayChange { None, Alternate, Reset };

// What a tick asks of the window besides its gauges and labels.
struct TTickEffects {
  QString StatusText;  // empty: unchanged
  QStringList LogLines;
  TTrayChange Tray = TTrayChange::None;
  QColor TrayColour;
  int Percent = 0;
  int TimerIntervalMs = 0;  // 0: unchanged
  bool WriteFailed = false;  // the window closes without asking, logging the engine's error
};

class TProgressTicker {
 public:
  TProgressTicker(const TLanguages& languages, std::int64_t nowMs);

  // A fresh start for a mode: "???" labels, empty gauges, a new estimator, the erase clock from now.
  void Reset(std::int64_t nowMs);
  TTickEffects Tick(const TOperationState& operation, const TDataEngineReading& data, const TCueWriterReading& audio,
                    std::int64_t nowMs);

  TProgressDisplay Display;
  void SetProgressMaximum(qint64 maximum) { Display.Progress.Maximum = maximum; }
  void SetSpeedMaximum(qint64 maximum) { Display.Speed.Maximum = maximum; }

 private:
  void AudioBurn(const TOperationState& operation, const TCueWriterReading& audio, std::int64_t nowMs, TTickEffects& out);
  void Conversion(const TOperationState& operation, std::int64_t nowMs, TTickEffects& out);
  void Erasing(const TOperationState& operation, std::int64_t nowMs, TTickEffects& out);
  void Verifying(const TOperationState& operation, const TDataEngineReading& data, std::int64_t nowMs, TTickEffects& out);
  void Writing(const TOperationState& operation, const TDataEngineReading& data, std::int64_t nowMs, TTickEffects& out);
  void Closing(const TDataEngineReading& data, TTickEffects& out);
  void SetSpeed(std::uint32_t rateKBs, quint8 mediaType);
  void SetTrack(const QString& name);
  void UpdateTimeLabels(std::int64_t nowMs);
  int Percent() const;
  QString StatusWithValue(int number) const;
  QString Megabytes(double done, double total) const;

  const TLanguages& Texts;
  TTimeEstimator Estimator;
  std::int64_t EraseStartMs = 0;
  image::TEngineStatus SeenStatus = image::TEngineStatus::Idle;
  // The track and file shown, to rename the label only when either changes (two tracks may play one
  // file, and a tick may read the new file with the old track number).
  QString AudioFile;
  std::uint32_t AudioTrack = 0;
};

}  // namespace velmarond::app
