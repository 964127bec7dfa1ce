/*
 * Turns readings of the data engine or the audio cue writer into the progress window's display
 * state and the effects of one tick: status text, log lines, tray change and colour, and timer
 * interval. ReadDataEngine and ReadCueWriter take snapshots. Tick routes each one to one handler:
 * audio burn and conversion first, otherwise the engine status. Each handler fills the Display
 * gauges, texts and time estimate. The ticker remembers the last engine status so that formatting,
 * closing and write failure act only on the tick where the status changes. Reset clears everything
 * but the speed maximum and restarts the erase clock and the estimator.
 */
#include "app/workflows/ProgressTick.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/Languages.h"
#include "audio/CueBurner.h"
#include "image/VOVIRavadeZer.h"

namespace velmarond::app {
namespace {

using image::TEngineStatus;

// 512 sectors of 2048 bytes make one MiB (512 × 2048 = 1048576).
constexpr double SectorsPerMiB = 512;
constexpr double BytesPerMiB = 1048576;
// Erasing asks the window's timer to poll at this interval.
constexpr int EraseIntervalMs = 500;

// Tray colours of the operations, as red, green, blue.
const QColor AudioBurnColour(0xFF, 0xFF, 0x00);
const QColor ConversionColour(0xFF, 0xFF, 0xFF);
const QColor EraseColour(0x80, 0x00, 0x00);
const QColor VerifyColour(0x00, 0xFF, 0x00);
const QColor WriteColour(0x00, 0x00, 0x00);

// Media type codes 4 to 12 take the DVD branch and 13 to 19 the high-density branch; every other
// code falls to the last model.
bool IsDvd(quint8 mediaType) { return mediaType >= 4 && mediaType <= 12; }
bool IsHighDensity(quint8 mediaType) { return mediaType >= 13 && mediaType <= 19; }

// The erase estimate: 1x speed of the family and how many full-speed passes over the disc an erase
// takes, quick and full.
struct TEraseModel {
  double Base;
  double Factor;
};

// Each model gives the base rate and the pass factor that Erasing divides the elapsed seconds
// times the write speed by; a quick erase has the smaller factor.
TEraseModel EraseModelOf(quint8 mediaType, bool quick) {
  if (IsDvd(mediaType)) return {1385, quick ? 1.1 : 12.5};
  if (IsHighDensity(mediaType)) return {4495, quick ? 0.55 : 6.25};
  return {176.46, quick ? 2.75 : 25};
}

// lastIndexOf gives -1 when there is no slash, so the whole name comes back.
QString LastPart(const QString& name) { return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

TDataEngineReading ReadDataEngine(image::VOVIRavadeZer& engine) {
  TDataEngineReading r;
  r.Status = engine.EngineStatus();
  r.ImageSectors = engine.ImageSectors();
  r.SectorsWritten = engine.SectorsWritten();
  r.SectorsRead = engine.SectorsRead();
  r.VerifiedSectors = engine.VerifiedSectors();
  r.CacheFillBytes = engine.CacheFillBytes();
  r.CacheSizeMiB = engine.CacheSize();
  r.DriveBufferSize = engine.DriveBufferSize();
  r.DriveBufferUsed = engine.DriveBufferUsed();
  // Rate and file name are read only in the two states that show them; in any other state they
  // keep their defaults.
  if (r.Status == TEngineStatus::Writing) {
    r.WriteRateKBs = engine.TransferRateKBs();
    r.WritingFile = QString::fromStdU16String(engine.FileLongName(engine.WritingFileIndex()));
  } else if (r.Status == TEngineStatus::Verifying) {
    r.ReadRateKBs = engine.TransferRateKBs2();
    r.ReadingFile = QString::fromStdU16String(engine.FileLongName(engine.ReadingFileIndex()));
  }
  return r;
}

TCueWriterReading ReadCueWriter(audio::TCueBurner& writer) {
  TCueWriterReading r;
  r.BytesWritten = writer.BytesWritten;
  r.TotalBytes = writer.TotalBytes;
  r.Track = writer.CurrentTrack;
  r.File = QString::fromStdString(writer.CurrentFile());
  r.CacheFillPercent = writer.CacheFillPercent();
  r.DeviceBufferSize = writer.DeviceBufferSize;
  r.DeviceFreeBufferSize = writer.DeviceFreeBufferSize;
  return r;
}

// The 1x rate that SetSpeed divides the KB/s rate by. The high-density value here is 4495.5, while
// the erase model uses 4495.
double SpeedBase(quint8 mediaType) {
  if (IsDvd(mediaType)) return 1385;
  if (IsHighDensity(mediaType)) return 4495.5;
  return 176.46;
}

TProgressTicker::TProgressTicker(const TLanguages& languages, std::int64_t nowMs) : Texts(languages), Estimator(nowMs) {
  Reset(nowMs);
}

void TProgressTicker::Reset(std::int64_t nowMs) {
  // The speed maximum is the one value kept, so a maximum set before the reset is still shown
  // afterwards.
  const qint64 speedMaximum = Display.Speed.Maximum;
  Display = {};
  Display.Speed.Maximum = speedMaximum;
  // Placeholder texts until a handler fills them.
  Display.MBText = Display.TrackName = Display.SpeedText = Display.SpeedCaption = QStringLiteral("???");
  // Starting from Idle makes the first Formatting, Closing or WriteFailed reading count as a
  // change.
  SeenStatus = TEngineStatus::Idle;
  EraseStartMs = nowMs;
  Estimator = TTimeEstimator(nowMs);
  AudioFile.clear();
  AudioTrack = 0;
}

int TProgressTicker::Percent() const {
  const TGauge& g = Display.Progress;
  if (g.Maximum <= 0) return 0;
  // Example: 250 of 1000 gives 25. Integer division rounds down, and the clamp holds a value past
  // the maximum at 100 and a negative one at 0.
  return static_cast<int>(std::clamp<qint64>(g.Value * 100 / g.Maximum, 0, 100));
}

QString TProgressTicker::StatusWithValue(int number) const {
  return Texts.GetLanguageTextWith(10, number, {QStringLiteral("<#value>=%1").arg(Percent())});
}

QString TProgressTicker::Megabytes(double done, double total) const {
  const QLocale locale;
  return Texts.GetLanguageTextWith(42, 3, {QStringLiteral("<#done>=") + locale.toString(done, 'f', 2),
                                           QStringLiteral("<#total>=") + locale.toString(total, 'f', 2)});
}

void TProgressTicker::SetSpeed(std::uint32_t rateKBs, quint8 mediaType) {
  Display.Speed.Value = rateKBs;
  Display.SpeedText = Texts.GetLanguageTextWith(
      42, 4, {QStringLiteral("<#value>=%1").arg(rateKBs), QStringLiteral("<#maximum>=%1").arg(Display.Speed.Maximum)});
  // Example: 3528 KB/s on a medium outside both ranges is 3528 / 176.46 ≈ 19.99, shown as "20.0 X
  // ".
  Display.SpeedCaption = QLocale().toString(rateKBs / SpeedBase(mediaType), 'f', 1) + QStringLiteral(" X ");
}

void TProgressTicker::SetTrack(const QString& name) {
  Display.TrackName = name.isEmpty() ? QStringLiteral("???") : LastPart(name);
  Display.TrackHint = name.isEmpty() ? QStringLiteral("???") : name;
}

void TProgressTicker::UpdateTimeLabels(std::int64_t nowMs) {
  // The estimator reads the progress gauge, so each handler sets Display.Progress before calling
  // this.
  Estimator.Update(Display.Progress.Maximum, Display.Progress.Value, nowMs);
  const auto format = [this](std::int64_t ms) {
    const std::int64_t seconds = ms / 1000;
    // Example: 125000 ms is 125 s, passed as minutes 02 and seconds 05; minutes are zero-padded to
    // two digits but not capped.
    return Texts.GetLanguageTextWith(42, 2, {QStringLiteral("<#minutes>=%1").arg(seconds / 60, 2, 10, QLatin1Char('0')),
                                             QStringLiteral("<#seconds>=%1").arg(seconds % 60, 2, 10, QLatin1Char('0'))});
  };
  Display.Elapsed = format(Estimator.ElapsedMs(nowMs));
  const auto remaining = Estimator.RemainingMs();
  Display.Remaining = remaining ? format(*remaining) : QStringLiteral("???");
}

TTickEffects TProgressTicker::Tick(const TOperationState& operation, const TDataEngineReading& data,
                                   const TCueWriterReading& audio, std::int64_t nowMs) {
  TTickEffects out;
  // Audio modes leave SeenStatus untouched, so the data engine's status plays no part while they
  // run.
  if (operation.AudioBurnMode || operation.AudioConversionMode) {
    if (operation.AudioBurnMode) AudioBurn(operation, audio, nowMs, out);
    else Conversion(operation, nowMs, out);
    out.Percent = Percent();
    return out;
  }
  // SeenStatus takes the new status at once; previous lets the one-shot cases below act only on
  // the first tick in a state.
  const TEngineStatus previous = std::exchange(SeenStatus, data.Status);
  switch (data.Status) {
    case TEngineStatus::Erasing: Erasing(operation, nowMs, out); break;
    case TEngineStatus::Verifying: Verifying(operation, data, nowMs, out); break;
    case TEngineStatus::Writing: Writing(operation, data, nowMs, out); break;
    case TEngineStatus::Formatting:
      if (previous != data.Status) out.LogLines << Texts.GetLanguageText(42, 1);
      break;
    case TEngineStatus::Closing:
      if (previous != data.Status) Closing(data, out);
      break;
    case TEngineStatus::WriteFailed:
      // True only on the tick that enters WriteFailed, false on the ticks after it.
      out.WriteFailed = previous != data.Status;
      break;
    default: break;
  }
  out.Percent = Percent();
  return out;
}

void TProgressTicker::AudioBurn(const TOperationState&, const TCueWriterReading& audio, std::int64_t nowMs,
                                TTickEffects& out) {
  // Until bytes are written, the MB text keeps its earlier value.
  if (audio.BytesWritten > 0) Display.MBText = Megabytes(audio.BytesWritten / BytesPerMiB, audio.TotalBytes / BytesPerMiB);
  const QFileInfo file(audio.File);
  // The track label is rebuilt only when the file or track number changes, e.g. "3 - name" for
  // track 3 of name.wav.
  if (audio.File != AudioFile || audio.Track != AudioTrack) {
    AudioFile = audio.File;
    AudioTrack = audio.Track;
    Display.TrackName = QStringLiteral("%1 - %2").arg(audio.Track).arg(file.completeBaseName());
    Display.TrackHint = audio.File;
  }
  Display.Progress = {qint64(audio.TotalBytes), qint64(audio.BytesWritten)};
  Display.ProgressLabel = Texts.GetLanguageText(12, 48);
  UpdateTimeLabels(nowMs);
  Display.SoftwareBuffer = {100, audio.CacheFillPercent};
  // Used is size minus free. The min keeps it at zero or more when free exceeds size. Example:
  // size 2048 and free 512 give 1536.
  Display.DriveBuffer = {qint64(audio.DeviceBufferSize),
                         qint64(audio.DeviceBufferSize) - qint64(std::min(audio.DeviceFreeBufferSize, audio.DeviceBufferSize))};
  out.StatusText = Texts.GetLanguageTextWith(10, 14, {QStringLiteral("<#value>=%1").arg(Percent()),
                                                      QStringLiteral("<#filename>=") + file.completeBaseName(),
                                                      QStringLiteral("<#tracknumber>=%1").arg(audio.Track)});
  out.Tray = TTrayChange::Alternate;
  out.TrayColour = AudioBurnColour;
}

void TProgressTicker::Conversion(const TOperationState& operation, std::int64_t nowMs, TTickEffects& out) {
  // The conversion runs off this thread and leaves its progress in the operation state.
  if (operation.ConversionTotal > 0) Display.Progress = {operation.ConversionTotal, operation.ConversionDone};
  Display.ProgressLabel = Texts.GetLanguageText(12, 47);
  if (!operation.ConversionFile.isEmpty()) {
    Display.TrackName = QFileInfo(operation.ConversionFile).fileName();
    Display.TrackHint = Display.TrackName;
  }
  UpdateTimeLabels(nowMs);
  out.StatusText = StatusWithValue(11);
  out.Tray = TTrayChange::Alternate;
  out.TrayColour = ConversionColour;
}

void TProgressTicker::Erasing(const TOperationState& operation, std::int64_t nowMs, TTickEffects& out) {
  out.TimerIntervalMs = EraseIntervalMs;
  const std::int64_t seconds = (nowMs - EraseStartMs) / 1000;
  const TEraseModel model = EraseModelOf(operation.CurrentMediaType, operation.EraseIsQuick);
  // Example: 20 s at 1764 KB/s on a medium outside both ranges, quick erase: 20 × 1764 / 176.46 /
  // 2.75 ≈ 72.7, rounded to 73; a full erase (factor 25) gives 8.
  const double estimate = std::round(double(seconds) * operation.CurrentWriteSpeedKBs / model.Base / model.Factor);
  // The gauge keeps its maximum: the estimate is a percentage that stops at the end of the bar.
  Display.Progress.Value = std::min<qint64>(qint64(estimate), Display.Progress.Maximum);
  Display.ProgressLabel = Texts.GetLanguageText(12, 49);
  UpdateTimeLabels(nowMs);
  out.StatusText = StatusWithValue(1);
  out.Tray = TTrayChange::Alternate;
  out.TrayColour = EraseColour;
}

void TProgressTicker::Verifying(const TOperationState& operation, const TDataEngineReading& data, std::int64_t nowMs,
                                TTickEffects& out) {
  SetTrack(data.ReadingFile);
  // Done is the verified amount and total the amount read so far, both in MiB; the text waits for
  // the first verified sector.
  if (data.VerifiedSectors != 0) Display.MBText = Megabytes(data.VerifiedSectors / SectorsPerMiB, data.SectorsRead / SectorsPerMiB);
  Display.Progress = {data.SectorsRead, data.VerifiedSectors};
  Display.ProgressLabel = Texts.GetLanguageText(12, 50);
  SetSpeed(data.ReadRateKBs, operation.CurrentMediaType);
  UpdateTimeLabels(nowMs);
  out.StatusText = StatusWithValue(8);
  out.Tray = TTrayChange::Alternate;
  out.TrayColour = VerifyColour;
}

void TProgressTicker::Writing(const TOperationState& operation, const TDataEngineReading& data, std::int64_t nowMs,
                              TTickEffects& out) {
  SetTrack(operation.ImageBurnMode ? operation.ImageFilePath : data.WritingFile);
  if (data.SectorsWritten != 0) Display.MBText = Megabytes(data.SectorsWritten / SectorsPerMiB, data.ImageSectors / SectorsPerMiB);
  // The cache size arrives in MiB and the fill in bytes, so the maximum is scaled to bytes to
  // match.
  Display.SoftwareBuffer = {qint64(data.CacheSizeMiB) * qint64(BytesPerMiB), qint64(data.CacheFillBytes)};
  Display.Progress = {data.ImageSectors, data.SectorsWritten};
  Display.ProgressLabel = Texts.GetLanguageText(12, 51);
  // Set before SetSpeed, whose text shows this maximum.
  Display.Speed.Maximum = operation.CurrentWriteSpeedKBs;
  SetSpeed(data.WriteRateKBs, operation.CurrentMediaType);
  UpdateTimeLabels(nowMs);
  // An image file has no drive buffer; its gauge stays full.
  Display.DriveBuffer = operation.SaveIsoMode ? TGauge{100, 100} : TGauge{data.DriveBufferSize, data.DriveBufferUsed};
  // The status text is chosen in order: image burn first, then ISO saving, then an ordinary burn.
  out.StatusText = StatusWithValue(operation.ImageBurnMode ? 20 : operation.SaveIsoMode ? 17 : 4);
  out.Tray = TTrayChange::Alternate;
  out.TrayColour = WriteColour;
}

void TProgressTicker::Closing(const TDataEngineReading& data, TTickEffects& out) {
  // Done equals total: the whole image is taken as written.
  Display.MBText = Megabytes(data.ImageSectors / SectorsPerMiB, data.ImageSectors / SectorsPerMiB);
  Display.DriveBuffer.Value = 0;
  Display.ProgressLabel = Texts.GetLanguageText(12, 52);
  Display.SoftwareBuffer.Value = 0;
  // 100 of 100 fills the gauge and gives a percent of 100, whatever the earlier maximum was.
  Display.Progress = {100, 100};
  Display.Speed.Value = 0;
  Display.Remaining = QStringLiteral("...");
  Display.SpeedText = Display.SpeedCaption = QStringLiteral("???");
  out.LogLines << Texts.GetLanguageText(11, 16);
  out.StatusText = Texts.GetLanguageText(10, 7);
  // The estimator is not updated here, so the elapsed time keeps its last value while the
  // remaining time shows "...".
  out.Tray = TTrayChange::Reset;
}

}  // namespace velmarond::app
