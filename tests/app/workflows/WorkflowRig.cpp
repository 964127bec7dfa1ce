/*
 * Sets up the rig for the burn workflow tests. It first writes a virtual recorder into a folder,
 * with an optional medium and fault rules saved into its state. It then builds a real main window
 * and drive engines over that recorder, and finally the workflows with the rig as their host. The
 * host callbacks feed settings into the engines. `FollowUps` reports the check boxes only while
 * the window counts as open. `UserAborts` does what the progress window does on a confirmed abort.
 */
#include "WorkflowRig.h"

#include "app/core/Settings.h"
#include "audio/AudioDecoder.h"
#include "vrec/Faults.h"
#include "vrec/VirtualRecorder.h"

namespace velmarond::app::testing {

WorkflowRig::WorkflowRig(const QString& home, const QString& recorder, const RecorderSpec& spec) : Recorder(recorder) {
  vrec::DriveDescription drive;
  drive.SpeedKBps = spec.SpeedKBps;
  const std::string folder = recorder.toStdString();
  // qFatal stops the whole test run when the recorder cannot be set up.
  if (!vrec::CreateRecorder(folder, drive)) qFatal("cannot make the recorder");
  if (spec.WithMedium && !vrec::InsertMedium(folder, spec.Medium, {})) qFatal("cannot insert the medium");
  if (!spec.Faults.empty()) {
    // The fault rules are loaded, added and saved before any engine opens the folder, so the
    // engines see them from their first command.
    auto loaded = vrec::VirtualRecorder::Load(folder);
    if (!loaded) qFatal("cannot load the recorder");
    for (const std::string& text : spec.Faults) {
      auto rule = vrec::ParseFaultRule(text);
      if (!rule) qFatal("bad fault rule");
      (*loaded)->State().Faults.push_back(*rule);
    }
    if (!(*loaded)->Save()) qFatal("cannot save the recorder");
  }

  MainWindow = std::make_unique<TFormMasterKVZ>(TProgramFolders::Under(home), QStringList{});
  MainWindow->FormCreate();
  // Gives the length in seconds, or nullopt when the decoder cannot read the file.
  MainWindow->Compilation().SetAudioProbe([](const QString& path) -> std::optional<double> {
    // A file named "broken..." passes for audio: the compilation believes it, the decoder will not.
    if (QFileInfo(path).fileName().startsWith(QLatin1String("broken"))) return 3.0;
    auto seconds = audio::AudioDuration(QFile::encodeName(path).toStdString());
    return seconds ? std::optional<double>(*seconds) : std::nullopt;
  });

  DriveEngines = std::make_unique<TDriveEngines>(std::make_unique<vrec::VirtualPlatform>(std::vector<std::string>{folder}));
  image::VOVIRavadeZer& data = DriveEngines->Data();
  data.InitDevices(false, {}, {});
  // 'V' is the virtual recorder's letter, matching `SelectedDriveDisplayName`.
  if (!data.SelectDeviceByLetter('V')) qFatal("the data engine does not find the recorder");
  data.DriveWaits.Poll = std::chrono::milliseconds(5);
  data.DriveWaits.RetryPause = std::chrono::milliseconds(2);
  audio::TCueBurner& burner = DriveEngines->Audio();
  burner.InitASPI(true, {});
  // Picks a device line whose character right after the first comma is 'V'; if several match, the
  // last one wins.
  for (const std::string& line : burner.DeviceList) {
    const auto comma = line.find(',');
    if (comma != std::string::npos && comma + 1 < line.size() && line[comma + 1] == 'V') burner.SetDeviceID(line);
  }
  if (burner.DeviceID.empty()) qFatal("the CUE writer does not find the recorder");

  // Made last, because the workflows reach the engines and the main window through this host.
  Flows = std::make_unique<TBurnWorkflows>(*this);
}

WorkflowRig::~WorkflowRig() {
  // Teardown runs in reverse: the workflows first, then the engines they drive, and the main
  // window last.
  Flows.reset();
  DriveEngines.reset();  // lets go of the recorder, so that other processes can read it
  MainWindow->close();
  MainWindow.reset();
}

void WorkflowRig::Add(const QStringList& paths) {
  Compilation().AddPaths(paths, TCompilationController::TOrder::AsGiven, TCompilationController::TPlaylists::AsFiles);
  // The paths are added in the background; waiting and then processing events delivers the queued
  // results before returning.
  Compilation().Adder().WaitUntilDone();
  QCoreApplication::processEvents();
}

bool WorkflowRig::WaitUntilIdle(int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (Flows->IsBusy() && clock.elapsed() < timeoutMs) QTest::qWait(20);
  // The extra 50 ms lets queued follow-up events run before busy is read again.
  QTest::qWait(50);
  return !Flows->IsBusy();
}

void WorkflowRig::ApplyDataSettings() {
  image::VOVIRavadeZer& data = DriveEngines->Data();
  const TSettingsFields& settings = MainWindow->Settings();
  (void)data.SetCacheSize(static_cast<std::uint32_t>(settings.DataCacheSizeMB));
  data.FinalizeDisc = settings.CloseDisc;
  data.SetJolietFileSystem(settings.DataJoliet);
  State.CurrentWriteSpeedKBs = static_cast<quint16>(data.DriveCurrentWriteSpeed());
  State.CurrentMediaType = data.MediaType();
}

void WorkflowRig::ApplyAudioSettings() {
  audio::TCueBurner& burner = DriveEngines->Audio();
  burner.WriteMethod = device::TWriteMethod::wmDAO;
  burner.FinalizeDisc = true;
  burner.SetCacheSize(4'194'304);
}

TProgressView::TFollowUps WorkflowRig::FollowUps() const {
  // The hook runs first, so a test can change `Boxes` as a user ticking boxes would; with the
  // window closed, default follow-ups are returned.
  if (OnFollowUpsAsked) OnFollowUpsAsked();
  return WindowOpen ? Boxes : TFollowUps{};
}

void WorkflowRig::UserAborts() {
  const TLanguages& texts = Languages();
  image::VOVIRavadeZer& data = DriveEngines->Data();
  // The order of the checks matters. An audio burn or a conversion is stopped by its own flag,
  // before the data engine's status is read. The data engine is aborted for erasing, verifying and
  // any other status, each logging its own line.
  if (State.AudioBurnMode) {
    Lines << texts.GetLanguageText(11, 55);
    DriveEngines->Audio().Abort = true;
  } else if (State.AudioConversionMode) {
    Lines << texts.GetLanguageText(11, 41);
    State.ConversionAbortRequest = true;
  } else if (data.EngineStatus() == image::TEngineStatus::Erasing) {
    Lines << texts.GetLanguageText(11, 40);
    data.Abort();
  } else if (data.EngineStatus() == image::TEngineStatus::Verifying) {
    Lines << texts.GetLanguageText(11, 85);
    data.Abort();
  } else {
    Lines << texts.GetLanguageText(11, 39);
    data.Abort();
  }
  // Marks the window closed and counts one raise, as closing the real window brings the main
  // window back.
  WindowOpen = false;
  ++Raised;
}

}  // namespace velmarond::app::testing
