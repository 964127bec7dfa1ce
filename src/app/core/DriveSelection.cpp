/*
 * Chooses the recorder that both engines use and copies the settings into them. Drives are matched
 * by the letter after the comma in a device line. The chosen index is kept in
 * `Settings.SelectedDriveIndex`, with a fallback to the first writer. The audio burner follows the
 * same letter. `Selected` guards the calls that talk to the drive. `ProbeSpeeds` asks for each
 * speed factor and lists the speed the drive actually took.
 */
#include "app/core/DriveSelection.h"

#include <QLocale>
#include <QThread>
#include <cmath>

#include "app/core/DriveEngines.h"
#include "app/core/Languages.h"
#include "app/core/Settings.h"
#include "app/workflows/WorkflowHost.h"
#include "device/DeviceLine.h"
#include "device/MediaTypes.h"

namespace velmarond::app {
namespace {

// These are indexes of language texts; the first three are looked up in section 11 and the
// pass-through ones in `ProgramSection`.
constexpr int TextNoBurner = 69;
constexpr int TextInsertWritableDisc = 73;
constexpr int TextCheckingSpeeds = 74;
constexpr int TextPassThroughData = 0;   // in the program's own section
constexpr int TextPassThroughAudio = 1;
constexpr int ProgramSection = 40;
constexpr double CdOneTimes = 176.46;
// `WaitUntilReady` polls at most 11 times, with a 10 ms sleep between drive calls.
constexpr int ReadyPolls = 11;
constexpr unsigned long ReadyPollMs = 10;

// Engine strings are in the local 8-bit encoding.
QString FromStd(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

}  // namespace

QString DriveDisplayName(const QString& deviceLine) {
  // A line that starts with its drive's address shows as it is: putting a ':' second would cut a
  // two- or three-digit adapter number apart ("100:0:0,V:" into "1:0:0:0,V:"), and the virtual
  // recorders always have such numbers.
  if (deviceLine.size() <= 2 || device::ParseDeviceLineAddress(deviceLine.toStdString())) return deviceLine;
  // The second character is overwritten, not inserted after: "AB..." becomes "A:...".
  QString shown = deviceLine;
  shown[1] = QLatin1Char(':');
  return shown;
}

// "100:0:0,V:" gives 'V'; a lower-case letter is upper-cased, and a line with no comma or nothing
// after it gives no letter.
std::optional<QChar> DriveLetterOf(const QString& deviceLine) {
  const qsizetype comma = deviceLine.indexOf(QLatin1Char(','));
  if (comma < 0 || comma + 1 >= deviceLine.size()) return std::nullopt;
  return deviceLine.at(comma + 1).toUpper();
}

// The ranges depend on the order of the `EngineMedia` values between the named bounds; every other
// type, `Unknown` included, uses the CD value.
double OneTimesSpeed(int mediaType) {
  if (mediaType >= device::EngineMedia::DvdRom && mediaType <= device::EngineMedia::DvdPlusRDl) return 1385.0;
  if (mediaType >= device::EngineMedia::BdRom && mediaType <= device::EngineMedia::HdDvdRam) return 4495.5;
  return CdOneTimes;
}

// On a CD-R, factor 8 gives 8 × 176.46 = 1411.68, rounded to 1412; zero or a negative factor gives
// 0, and the result is capped at 65535.
quint16 DataWriteSpeedFor(int speedFactor, int mediaType) {
  if (speedFactor <= 0) return 0;
  return quint16(std::min(65535.0, std::round(speedFactor * OneTimesSpeed(mediaType))));
}

QString SpeedEntryText(int factor, quint32 kilobytesPerSecond) {
  // The grouping is fixed so the entry reads the same in every language; the factor is what counts.
  return QStringLiteral("%1 X (%2 KB/s)").arg(factor).arg(QLocale(QLocale::English).toString(kilobytesPerSecond));
}

// Reverses `SpeedEntryText`: "8 X (1,412 KB/s)" gives 8. Text without " X", or with it at the
// start, a non-number, or a factor below 1, gives 0.
int SpeedFactorOfEntry(const QString& text) {
  const qsizetype end = text.indexOf(QStringLiteral(" X"));
  if (end <= 0) return 0;
  bool number = false;
  const int factor = text.left(end).trimmed().toInt(&number);
  return number && factor > 0 ? factor : 0;
}

TDriveSelection::TDriveSelection(TDriveEngines& engines, TSettingsFields& settings, const TLanguages& texts, TLogger log)
    : Engines(engines), Settings(settings), Texts(texts), Log(std::move(log)) {}

void TDriveSelection::InitializeDataDrives() {
  // Linux has one transport, the SG_IO pass-through of the platform; there is no library to fall
  // back to, whichever order the settings ask for.
  Engines.Data().InitDevices(false, {}, {});
  Log(Texts.GetLanguageText(ProgramSection, TextPassThroughData));
}

void TDriveSelection::InitializeAudioDrive() {
  Engines.Audio().InitASPI(true, {});
  Log(Texts.GetLanguageText(ProgramSection, TextPassThroughAudio));
  // The audio burner follows the data selection; with no drive selected, the line is empty and the
  // burner takes its first CD-R writer.
  SelectAudioDriveByName(SelectedLine());
}

QStringList TDriveSelection::DeviceLines() const {
  QStringList lines;
  for (int i = 0; i < Engines.Data().DeviceCount(); ++i) lines << FromStd(Engines.Data().DeviceLine(i));
  return lines;
}

QString TDriveSelection::SelectedLine() const {
  if (!Selected) return {};
  return FromStd(Engines.Data().DeviceLine(Settings.SelectedDriveIndex));
}

int TDriveSelection::FillRecorderList() {
  const QStringList lines = DeviceLines();
  // An out-of-range saved index falls back to 0: a saved 5 with two drives reads drive 0.
  if (Settings.SelectedDriveIndex < 0 || Settings.SelectedDriveIndex >= lines.size()) Settings.SelectedDriveIndex = 0;
  const QString saved = lines.value(Settings.SelectedDriveIndex);
  // `SelectDataDriveByName` may set the index to a drive that is not a writer;
  // `SelectFirstRecorder` then overwrites it only when it finds one.
  Selected = SelectDataDriveByName(saved) || SelectFirstRecorder();
  if (!Selected) Log(Texts.GetLanguageText(11, TextNoBurner));
  // The result is -1 only when no drives are listed; otherwise it is the index even when no writer
  // was selected.
  return lines.isEmpty() ? -1 : Settings.SelectedDriveIndex;
}

bool TDriveSelection::SelectDataDriveByName(const QString& line) {
  const std::optional<QChar> wanted = DriveLetterOf(line);
  if (!wanted) return false;
  const QStringList lines = DeviceLines();
  for (int i = 0; i < lines.size(); ++i) {
    // The first line with the same letter wins.
    if (DriveLetterOf(lines[i]) != wanted) continue;
    // When the engine refuses the letter, the search ends there; later lines are not tried.
    if (!Engines.Data().SelectDeviceByLetter(wanted->toLatin1())) return false;
    Settings.SelectedDriveIndex = i;
    // The index stays set even when the matched drive cannot write.
    return Engines.Data().IsWriter();
  }
  return false;
}

bool TDriveSelection::SelectFirstRecorder() {
  for (int i = 0; i < Engines.Data().DeviceCount(); ++i) {
    if (Engines.Data().SelectDevice(i) && Engines.Data().IsWriter()) {
      Settings.SelectedDriveIndex = i;
      return true;
    }
  }
  return false;
}

bool TDriveSelection::SelectAudioDriveByName(const QString& line) {
  audio::TCueBurner& burner = Engines.Audio();
  if (burner.DeviceList.empty()) return false;
  if (const std::optional<QChar> wanted = DriveLetterOf(line)) {
    for (const std::string& candidate : burner.DeviceList) {
      if (DriveLetterOf(FromStd(candidate)) == wanted) {
        burner.SetDeviceID(candidate);
        return true;
      }
    }
  }
  // When no letter matches, each device is set in turn until one reports CD-R writing; if none
  // does, the burner keeps the last device it tried.
  for (const std::string& candidate : burner.DeviceList) {
    burner.SetDeviceID(candidate);
    if (burner.Capabilities & device::Capability::WriteCdR) return true;
  }
  return false;
}

bool TDriveSelection::ChangeRecorder(int index) {
  const QStringList lines = DeviceLines();
  // An index past the end gives an empty line and no letter, so the first recorder is chosen.
  Settings.SelectedDriveIndex = index;
  Selected = SelectDataDriveByName(lines.value(index)) || SelectFirstRecorder();
  if (!Selected) {
    Log(Texts.GetLanguageText(11, TextNoBurner));
    return false;
  }
  SelectAudioDriveByName(SelectedLine());
  // The old factor may not exist on the new drive; 0 maps to a write speed of 0 in
  // `DataWriteSpeedFor`.
  Settings.SpeedFactor = 0;
  return true;
}

void TDriveSelection::ApplyDataSettings(TOperationState& operation) {
  image::VOVIRavadeZer& engine = Engines.Data();
  engine.SetJolietFileSystem(Settings.DataJoliet);
  engine.SetISO9660v1999FS(Settings.DataISO9660v1999);
  engine.SetUDFBridge(Settings.DataUDFBridge);
  engine.SetRockRidge(Settings.DataRockRidge);
  // Without a selected drive, the drive is not asked for anything, and the media type is recorded
  // as `Unknown`.
  const int mediaType = Selected ? engine.MediaType() : device::EngineMedia::Unknown;
  if (Selected) {
    engine.SetDriveSpeeds(0, DataWriteSpeedFor(Settings.SpeedFactor, mediaType));
    engine.Drive().RefreshCapabilities();
  }
  engine.FinalizeDisc = Settings.CloseDisc;
  // The settings keep the size within the engine's range; a refusal leaves the engine's own size.
  (void)engine.SetCacheSize(std::uint32_t(std::max(0, Settings.DataCacheSizeMB)));
  engine.SetReplaceFile(true);
  engine.BurnProof = Settings.DataUnderrunProtection;
  // The drive's speed is capped at 16 bits for the operation state.
  operation.CurrentWriteSpeedKBs = quint16(std::min<std::uint32_t>(engine.DriveCurrentWriteSpeed(), 65535));
  operation.CurrentMediaType = quint8(mediaType);
}

void TDriveSelection::ApplyAudioSettings() {
  audio::TCueBurner& burner = Engines.Audio();
  burner.SetWriteSpeed(DataWriteSpeedFor(Settings.SpeedFactor, device::EngineMedia::CdR));
  burner.ReadSpeed = 0;
  // The product is computed in 64 bits, so 4096 MB gives 4294967296 bytes without overflow; a
  // negative setting gives 0.
  burner.SetCacheSize(std::uint64_t(std::max(0, Settings.AudioCacheSizeMB)) * 1048576u);
  burner.UnderrunProtection = Settings.AudioUnderrunProtection;
  burner.PerformOPC = Settings.AudioPerformOPC;
  // Only 1 selects TAO; any other value selects DAO.
  burner.WriteMethod = Settings.AudioWriteMethod == 1 ? device::TWriteMethod::wmTAO : device::TWriteMethod::wmDAO;
  burner.FinalizeDisc = Settings.CloseDisc;
}

bool TDriveSelection::WaitUntilReady() {
  image::VOVIRavadeZer& engine = Engines.Data();
  // The unit is asked twice; the second call is made only when the first fails.
  if (!engine.TestUnitReady() && !engine.TestUnitReady()) return false;
  engine.Drive().RefreshCapabilities();
  // Polling ends as soon as the capability page reports a nonzero maximum write speed.
  for (int poll = 0; poll < ReadyPolls && engine.DrivePageMaxWriteSpeed() == 0; ++poll) {
    engine.TestUnitReady();
    QThread::msleep(ReadyPollMs);
    engine.Drive().RefreshCapabilities();
  }
  return engine.DrivePageMaxWriteSpeed() != 0;
}

TSpeedList TDriveSelection::ProbeSpeeds(const std::function<void()>& waiting) {
  Log(Texts.GetLanguageText(11, TextCheckingSpeeds));
  // The callback runs before any drive call, so the caller can show the wait first.
  if (waiting) waiting();
  TSpeedList list;
  image::VOVIRavadeZer& engine = Engines.Data();
  if (Selected) engine.Drive().RefreshCapabilities();
  // With no drive, or one that reports no write speed, the list is that single text, marked as
  // probed.
  if (!Selected || engine.DrivePageMaxWriteSpeed() == 0) {
    list.Entries << Texts.GetLanguageText(3, 45);
    list.Probed = true;
    return list;
  }
  list.Entries << Texts.GetLanguageText(20, 5);
  if (!WaitUntilReady()) {
    // An empty drive still names the speeds of its default medium; none of them is one a disc takes.
    Log(Texts.GetLanguageText(11, TextInsertWritableDisc));
    // The whole list is replaced, including the entry added above, and `Probed` is not set, unlike
    // on the other two returns.
    list.Entries = QStringList{Texts.GetLanguageText(3, 45)};
    return list;
  }
  const double oneTimes = OneTimesSpeed(engine.MediaType());
  // A CD maximum of 7059 KB/s gives 7059 / 176.46 = 40.0, so factors 40 down to 1 are tried.
  const int fastest = int(std::lround(engine.DrivePageMaxWriteSpeed() / oneTimes));
  for (int factor = fastest; factor >= 1; --factor) {
    engine.SetDriveSpeeds(0, quint16(std::min(65535L, std::lround(factor * oneTimes))));
    engine.Drive().RefreshCapabilities();
    const std::uint32_t speed = engine.DriveCurrentWriteSpeed();
    // The drive may round the speed it is asked for: asked for 24 × 176.46 = 4235, it may take
    // 4234, which is 23.99 and rounds back to 24.
    const int taken = int(std::lround(speed / oneTimes));
    const QString text = SpeedEntryText(taken, speed);
    // Several requested factors can land on the same drive speed; each speed is listed once.
    if (list.Entries.contains(text)) continue;
    list.Entries << text;
    // The entry whose factor matches the saved one becomes the selection; when none matches,
    // `Selected` keeps its default.
    if (taken == Settings.SpeedFactor) list.Selected = int(list.Entries.size()) - 1;
  }
  list.Probed = true;
  return list;
}

std::optional<TRecorderFacts> TDriveSelection::RecorderFacts() {
  // No value means no drive is selected; a value with `Ready` false means a drive whose unit is
  // not ready.
  if (!Selected) return std::nullopt;
  image::VOVIRavadeZer& engine = Engines.Data();
  TRecorderFacts facts;
  // The loop depends on the order of the feature values from `FeatureCdR` to `FeatureBdRe`.
  for (int feature = FeatureCdR; feature <= FeatureBdRe; ++feature)
    if (engine.DeviceFeature(feature)) facts.Features.insert(feature);
  facts.Ready = WaitUntilReady();
  // The medium is read only from a ready unit; otherwise those fields keep their defaults.
  if (facts.Ready) {
    facts.Writable = engine.IsDiscWritable();
    facts.FreeSectors = engine.FreeSectors();
    facts.MediaType = engine.MediaType();
  }
  return facts;
}

}  // namespace velmarond::app
