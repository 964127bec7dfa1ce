// Burning the compilation's audio files as an audio CD: each file is decoded into a CD-format WAV
// file off the window's thread, one after the other, then the CUE writer burns them disc-at-once.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include "app/compilation/CompilationController.h"
#include "app/compilation/SizeTexts.h"
#include "app/core/DriveEngines.h"
#include "app/core/Settings.h"
#include "app/workflows/BurnWorkflows.h"
#include "app/workflows/WorkflowTexts.h"
#include "audio/AudioDecoder.h"
#include "audio/CueSheet.h"
#include "audio/TrackLayout.h"
#include "audio/WavFile.h"

namespace velmarond::app {
namespace {

// Bytes of CD audio per second, used both ways: a duration in seconds times this gives the WAV
// bytes, and bytes divided by it give seconds back for the duration placeholders.
constexpr double CdBytesPerSecond = audio::CdBytesPerSecond;
// Kept free on the WAV folder's file system beyond the WAV files themselves.
constexpr double WavFolderReserve = 10'000'000;
// Bytes in one raw CD sector, which turns the engine's free sector count into bytes of audio room.
constexpr std::uint64_t RawSectorBytes = 2352;

// Depth first in row order, descending into folders and visiting only files, so the order of the
// visits is the track order of the disc.
void WalkFiles(const TQueueNode* node, const std::function<void(const TQueueNodeData&)>& visit) {
  for (int row = 0; row < node->ChildCount(); ++row) {
    const TQueueNode* child = node->Child(row);
    if (child->Data.IsFolder)
      WalkFiles(child, visit);
    else
      visit(child->Data);
  }
}

// Placeholder naming a file by its base name without its last suffix, e.g. "live.set.mp3" gives
// "live.set".
QString FileKey(const QString& path) { return QStringLiteral("<#file>=") + LogValue(QFileInfo(path).completeBaseName()); }

}  // namespace

// Room for the WAV files on the file system that holds the WAV folder (not on some drive letter).
bool TBurnWorkflows::CheckWavFolderSpace(double wavBytes) {
  // The folder is made first so that QStorageInfo has an existing path to look at; a storage it
  // cannot read counts as no room.
  const QString folder = Host.Settings().WavFolder;
  QDir().mkpath(folder);
  const QStorageInfo storage(folder);
  // E.g. 700,000,000 bytes of WAV need at least 710,000,000 bytes available.
  if (storage.isValid() && wavBytes + WavFolderReserve <= static_cast<double>(storage.bytesAvailable())) return true;
  Log(37);
  ShowMessage(Text(11, 37));
  return false;
}

// The checks run cheapest and least intrusive first: busy, disc, WAV folder space, non-audio
// files, the burn question, disc room; only then are files listed and converted.
void TBurnWorkflows::StartAudioBurn() {
  if (RefuseWhileBusy()) return;
  TCompilationController& compilation = Host.Compilation();
  TSettingsFields& settings = Host.Settings();
  compilation.CloseDropWindow();
  if (!EnsureDiscPresent()) return;
  const TCompilationTotals totals = compilation.Tree().Totals();
  // Two seconds are added to the total, so a 60-second compilation is reckoned as 62 seconds of
  // WAV bytes.
  const double wavBytes = (totals.TotalDuration + 2) * CdBytesPerSecond;
  if (!CheckWavFolderSpace(wavBytes)) return;
  if (!settings.ConfirmNonAudioFiles.Suppressed) {
    bool nonAudio = false;
    // The lambda keeps walking after the first non-audio file; it only records that one exists.
    WalkFiles(compilation.Tree().Root(), [&](const TQueueNodeData& data) { nonAudio = nonAudio || !data.IsAudio; });
    // The question is shown only when some file is not audio; files that are not audio are left
    // out of the burn further down.
    if (nonAudio && !Confirm(settings.ConfirmNonAudioFiles, 27, 28)) return;
  }
  if (!Confirm(settings.ConfirmBurnAudio, 6, 7,
               DurationPlaceholders(wavBytes / CdBytesPerSecond)
                   << QStringLiteral("<#filesdirectories>=%1").arg(totals.NodeCount)))
    return;
  // Leftovers of an earlier run go before this run makes new ones.
  DeleteOwnWavFiles();

  // Widened to 64 bits before the multiply, so a large sector count cannot overflow.
  const double free = static_cast<double>(std::uint64_t{Host.Engines().Data().FreeSectors()} * RawSectorBytes);
  // Too little room is only a warning: yes goes on (log 76), no ends the run, restores the main
  // window and ejects the disc.
  if (wavBytes > free) {
    QString message;
    Log(34);
    message += Text(11, 34) + QLatin1Char('\r');
    const QString duration = Text(11, 35, DurationPlaceholders(wavBytes / CdBytesPerSecond));
    Host.AddLogMessage(duration);
    message += duration + QLatin1Char('\r');
    const QString room = Text(11, 36, DurationPlaceholders(free / CdBytesPerSecond));
    Host.AddLogMessage(room);
    message += room + Text(11, 75);
    if (!AskYesNo(message)) {
      if (Host.Progress().ProgressWindowExists()) Host.Progress().CloseProgressWindow();
      Host.Progress().ResetTrayIcon();
      Host.ShowAndRaiseMainWindow();
      EjectMedium(TWithLog::No);
      return;
    }
    Log(76);
  }

  // Rebuilt on every start from the tree, audio files only, in WalkFiles order.
  AudioSourceList.clear();
  WalkFiles(compilation.Tree().Root(), [this](const TQueueNodeData& data) {
    if (data.IsAudio) AudioSourceList.append(data.SourcePath);
  });
  // A CD has room for 99 tracks: say so now rather than after converting an hour of audio.
  if (AudioSourceList.size() > static_cast<qsizetype>(audio::MaxTracks)) {
    LogOwn(OwnTextTooManyTracks, {QStringLiteral("<#value>=%1").arg(AudioSourceList.size())});
    ShowMessage(Text(OwnTextSection, OwnTextTooManyTracks, {QStringLiteral("<#value>=%1").arg(AudioSourceList.size())}));
    return;
  }
  // The track limit counts files before StartAudioConversion drops the ones that no longer exist.
  StartAudioConversion();
}

// Progress counts 100 units per source file, e.g. 12 files give a maximum of 1200; ConversionDone
// advances it by whole files and ConversionTick fills in the running file.
void TBurnWorkflows::StartAudioConversion() {
  TOperationState& state = Host.Operation();
  state.AudioConversionMode = true;
  state.ConversionAbortRequest = false;
  SetRunning(TRunning::AudioConversion);
  Host.Progress().ShowProgressWindow(TProgressMode::Audio);
  QStringList existing;
  for (const QString& source : AudioSourceList)
    if (QFileInfo(source).isFile()) existing.append(source);
  AudioSourceList = existing;
  WavFileList.clear();
  Log(99);
  state.ConversionTotal = 100 * AudioSourceList.size();
  state.ConversionDone = 0;
  Host.Progress().SetProgressMaximum(state.ConversionTotal);
  // Nothing left to convert or burn: log 54 and end the run as one that burnt nothing.
  if (AudioSourceList.isEmpty()) {
    Log(54);
    state.AudioConversionMode = false;
    AudioCleanup();
    return;
  }
  ConversionIndex = 0;
  // The timer drives ConversionTick every 100 ms for progress and abort; it runs only while a
  // conversion is under way.
  TimerConversion.start();
  ConvertNext();
}

// Unique per track, so two sources called song.mp3 and song.ogg do not share one file, and never the
// name of a file that is there already: the folder may hold the user's own WAV files.
QString TBurnWorkflows::WavFileFor(int index, const QString& source) const {
  const QDir folder(Host.Settings().WavFolder);
  // E.g. index 0 and "song.mp3" give "01-song"; then "01-song.wav", or "01-song-2.wav",
  // "01-song-3.wav" if those already exist.
  const QString stem = QStringLiteral("%1-%2").arg(index + 1, 2, 10, QLatin1Char('0')).arg(QFileInfo(source).completeBaseName());
  QString path = folder.filePath(stem + QStringLiteral(".wav"));
  for (int n = 2; QFileInfo::exists(path); ++n) path = folder.filePath(QStringLiteral("%1-%2.wav").arg(stem).arg(n));
  return path;
}

// Converts one file per call and returns; ConversionDone calls it again for the next, so only one
// conversion runs at a time.
void TBurnWorkflows::ConvertNext() {
  TOperationState& state = Host.Operation();
  // CD-format WAV files are burnt as they are.
  while (ConversionIndex < AudioSourceList.size() &&
         audio::IsCdFormatWav(QFile::encodeName(AudioSourceList[ConversionIndex]).toStdString())) {
    // Taken as they are and not put on OwnWavFiles, so DeleteOwnWavFiles never removes the user's
    // file.
    WavFileList.append(AudioSourceList[ConversionIndex]);
    Host.AddLogMessage(Text(12, 20, {FileKey(AudioSourceList[ConversionIndex])}));
    ++ConversionIndex;
  }
  // Reached when the remaining sources were all CD-format WAV files, so no conversion is started.
  if (ConversionIndex == AudioSourceList.size()) {
    StartCueBurn();
    return;
  }
  const QString source = AudioSourceList[ConversionIndex];
  const QString target = WavFileFor(ConversionIndex, source);
  state.ConversionFile = source;
  state.ConversionDone = 100 * ConversionIndex;
  // On record before the file exists, so that a run that never reaches its end leaves nothing behind.
  Host.CreatedWavFiles().Register(target);
  // Also on this run's own list, which DeleteOwnWavFiles removes at the end of every audio run.
  OwnWavFiles.append(target);
  // The object is kept in Conversion until EndConversion; its callback turns the result into a
  // flag and an error text for ConversionDone.
  Conversion = std::make_unique<audio::AudioConversion>(
      QFile::encodeName(source).toStdString(), QFile::encodeName(target).toStdString(), Host.Engines().Dispatch(),
      [this](audio::AudioConversion&, const Result<void>& result) {
        const bool ok = static_cast<bool>(result);
        const QString error = ok ? QString() : QString::fromStdString(result.GetError().Text);
        // The conversion is still inside its own event: it goes once the event has returned.
        QMetaObject::invokeMethod(this, [this, ok, error] { ConversionDone(ok, error); }, Qt::QueuedConnection);
      });
}

// Runs every 100 ms; an abort request is passed on to the running conversion, whose end then
// arrives through ConversionDone as usual.
void TBurnWorkflows::ConversionTick() {
  TOperationState& state = Host.Operation();
  if (!Conversion) return;
  if (state.ConversionAbortRequest) Conversion->Abort();
  // E.g. file index 3 at 40 percent gives 340 units.
  state.ConversionDone = 100 * ConversionIndex + static_cast<qint64>(100 * Conversion->Progress());
}

// Stops the timer first so no tick reaches the conversion being destroyed.
void TBurnWorkflows::EndConversion() {
  TimerConversion.stop();
  Conversion.reset();
  Host.Operation().AudioConversionMode = false;
  Host.Operation().ConversionFile.clear();
}

void TBurnWorkflows::ConversionDone(bool ok, const QString& error) {
  TOperationState& state = Host.Operation();
  // Both are read before EndConversion destroys the conversion object that knows the target.
  const QString source = AudioSourceList.value(ConversionIndex);
  const QString target = Conversion ? QString::fromStdString(Conversion->Target()) : QString();
  EndConversion();
  // An abort ends the run here with status 12, without a message box.
  if (state.ConversionAbortRequest) {
    if (Host.Progress().ProgressWindowExists()) Host.Progress().CloseProgressWindow();
    Host.ShowAndRaiseMainWindow();
    Host.Progress().ResetTrayIcon();
    Status(12);
    SetRunning(TRunning::Nothing);
    return;
  }
  // The message gets the raw values, the log line the LogValue form of the same values.
  if (!ok) {
    // Never a silent empty track: the burn stops and names the file.
    const QStringList values = {QStringLiteral("<#filename>=") + source, QStringLiteral("<#error>=") + error};
    LogOwn(OwnTextCannotConvert, {QStringLiteral("<#filename>=") + LogValue(source), QStringLiteral("<#error>=") + LogValue(error)});
    AudioCleanup();
    ShowMessage(Text(OwnTextSection, OwnTextCannotConvert, values));
    return;
  }
  WavFileList.append(target);
  Host.AddLogMessage(Text(12, 20, {FileKey(source)}));
  ++ConversionIndex;
  state.ConversionDone = 100 * ConversionIndex;
  if (ConversionIndex == AudioSourceList.size()) {
    StartCueBurn();
    return;
  }
  // EndConversion stopped the timer, so it is started again for the next file.
  TimerConversion.start();
  ConvertNext();
}

// Entered from ConvertNext or ConversionDone once every source has its WAV file; AudioBurn is set
// before the checks, so each refusal below ends through AudioCleanup.
void TBurnWorkflows::StartCueBurn() {
  TOperationState& state = Host.Operation();
  TSettingsFields& settings = Host.Settings();
  audio::TCueBurner& burner = Host.Engines().Audio();
  EndConversion();
  state.AudioBurnMode = true;
  SetRunning(TRunning::AudioBurn);
  if (WavFileList.isEmpty()) {
    Log(54);
    AudioCleanup();
    return;
  }
  Host.ApplyDataSettings();
  Host.ApplyAudioSettings();
  // Disc text from the settings and the expanded audio volume name.
  burner.CDTitle = Host.Compilation().ExpandVolumeName(TVolumeKind::Audio).toStdString();
  burner.CDSongWriter = settings.CDSongWriter.toStdString();
  burner.CDPerformer = settings.CDPerformer.toStdString();
  burner.CDCatalog = settings.CDCatalog.toStdString();
  const std::uint8_t media = burner.GetMediaType();
  if (media != 2 && media != 3) {
    Log(53);
    AudioCleanup();
    return;
  }
  // Log 52 is added only when the disc could be erased.
  if (!burner.IsDiscWritable()) {
    Log(51);
    if (burner.IsDiscErasable()) Log(52);
    AudioCleanup();
    return;
  }
  // Each WAV file becomes one audio track with index 0 at 00:00:00 and the settings' pause as its
  // pregap.
  burner.ClearLayout();
  for (const QString& wav : WavFileList) {
    // A file the writer refuses would otherwise leave its track attached to the previous file.
    if (auto added = burner.AddFile(QFile::encodeName(wav).toStdString(), 0); !added) {
      Log(46);
      Log(42, {QStringLiteral("<#error>=") + LogValue(QString::fromStdString(added.GetError().Text))});
      AudioCleanup();
      return;
    }
    burner.AddTrack(audio::TTrackType::ttAudio);
    burner.AddIndexMSF(0, 0, 0);
    burner.SetPregap(audio::PauseSectors(settings.AudioTrackPauseMs));
  }
  // A false result means the write did not start; otherwise it runs on and reports through
  // OnWriteDone to CueWriteDone.
  if (!burner.WriteDisc()) {
    Log(46);
    const QString detail = QString::fromStdString(burner.LastErrorDetail()).trimmed();
    if (!detail.isEmpty()) Log(42, {QStringLiteral("<#error>=") + LogValue(detail)});
    AudioCleanup();
    return;
  }
  // The window leaves its conversion layout for the burn's: caption, buffers and megabytes written.
  Host.Progress().ShowProgressWindow(TProgressMode::Audio);
  // TotalBytes is read through load(), since the writer's side may change it while the burn runs.
  Host.Progress().SetProgressMaximum(static_cast<qint64>(burner.TotalBytes.load()));
  Host.Progress().ResetTrayIcon();
  Host.SetStatusText(Text(10, 14));
  Log(47);
  Log(48, DurationPlaceholders(static_cast<double>(burner.TotalBytes.load()) / CdBytesPerSecond));
  Log(49, {QStringLiteral("<#device>=") + LogValue(Host.SelectedDriveDisplayName())});
  Log(50, {QStringLiteral("<#medium>=") + MediumText(), QStringLiteral("<#speed>=") + SpeedText()});
}

// The end of a run that burnt nothing.
void TBurnWorkflows::AudioCleanup() {
  // The WAV files go after the window is back; Running is reset last, so BusyChanged and
  // DiscChanged follow the cleanup.
  EndWithMainWindow();
  Host.Operation().AudioBurnMode = false;
  DeleteOwnWavFiles();
  SetRunning(TRunning::Nothing);
}

// Only records the error text, empty on success, and arms the zero-interval timer so the follow-up
// runs from the event loop.
void TBurnWorkflows::CueWriteDone(const QString& error) {
  if (Running != TRunning::AudioBurn) return;  // a refused start has been reported and ended already
  AudioWriteErrorText = error;
  TimerCueWriteDone.start();
}

// The writer's thread is joined first; the WAV files are removed on success and on failure alike.
void TBurnWorkflows::TimerCueWriteDoneTimer() {
  TSettingsFields& settings = Host.Settings();
  Host.Engines().Audio().Join();
  Host.Operation().AudioBurnMode = false;
  DeleteOwnWavFiles();
  if (!AudioWriteErrorText.isEmpty()) {
    EndWithMainWindow();
    Log(56, {QStringLiteral("<#error>=") + LogValue(AudioWriteErrorText)});
    Status(16);
    SetRunning(TRunning::Nothing);
    return;
  }
  // Only a successful burn raises the counters and saves the settings.
  ++settings.AudioVolumeIncrement;
  ++settings.AudioBurnCount;
  Host.SaveSettingsInBackground();
  TProgressView::TFollowUps followUps;
  // The follow-up boxes are read from the progress window before it is closed.
  if (Host.Progress().ProgressWindowExists()) {
    followUps = Host.Progress().FollowUps();
    Host.Progress().CloseProgressWindow();
  }
  Host.Progress().ResetTrayIcon();
  Log(57);
  Status(15);
  SetRunning(TRunning::Nothing);
  if (followUps.Eject) EjectMedium(TWithLog::No);
  if (followUps.Shutdown)
    Host.StartShutdownTimer();
  else
    Host.ShowAndRaiseMainWindow();
}

// Only the files this program made: the WAV folder is the user's and may hold the user's own files.
void TBurnWorkflows::DeleteOwnWavFiles() {
  // Removes the files on this run's list, then whatever the created-files record still holds.
  for (const QString& file : std::as_const(OwnWavFiles)) QFile::remove(file);
  OwnWavFiles.clear();
  Host.CreatedWavFiles().DeleteCreated();
}

}  // namespace velmarond::app
