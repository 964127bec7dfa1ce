// Not a test: pictures of the burn progress window in each mode, mid-operation against virtual
// recorders writing at a real speed, and of the shutdown countdown, for a developer to look at.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/tests/app/progress_screens /work/shots/progress
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QtTest>
#include <fstream>

#include "ProgressRig.h"
#include "app/workflows/FormShutDown.h"
#include "app/workflows/PowerOff.h"

using namespace velmarond;
using namespace velmarond::app;
using namespace velmarond::app::testing;

namespace {

// Folder every picture is saved into; main sets it once before any shot.
QString Target;

// Pending events are served first so the window's latest state is painted before the grab.
void Shoot(QWidget* window, const QString& name) {
  QApplication::processEvents();
  window->grab().save(Target + "/" + name + ".png");
}

// Waits, serving events, until `ready` or 60 s.
bool WaitFor(const std::function<bool()>& ready) { return QTest::qWaitFor(ready, 60'000); }

// Each line goes in through the main log, which forwards it to the progress window.
void Log(ProgressRig& rig, const QStringList& lines) {
  for (const QString& line : lines) rig.MainLog.AddLogMessage(line, TLineBreak::Append, TTimeStamp::With);
}

// A CD-format WAV of `seconds` of a quiet tone.
std::string Wav(const QString& folder, const QString& name, int seconds) {
  const std::string path = (folder + "/" + name).toStdString();
  // 44 100 frames a second of two 16-bit channels make 176 400 bytes a second, so 20 s is 3 528
  // 000 data bytes.
  const std::uint32_t data = static_cast<std::uint32_t>(seconds) * 176'400;
  std::ofstream out(path, std::ios::binary);
  // Writes v as `bytes` little-endian bytes, lowest byte first.
  const auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * i)));
  };
  out << "RIFF";
  // The RIFF size counts everything after this field: 4 bytes of "WAVE", the 24-byte fmt chunk and
  // the 8-byte data header, which make 36, plus the samples.
  le(36 + data, 4);
  out << "WAVEfmt ";
  // fmt chunk: 16 bytes long, PCM format 1, 2 channels, 44 100 Hz, 176 400 bytes a second, 4-byte
  // frames and 16 bits per sample.
  le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(176'400, 4), le(4, 2), le(16, 2);
  out << "data";
  le(data, 4);
  // One frame per 4 bytes. The left sample is a sawtooth from 0 to 3960 that repeats every 100
  // frames, and the right sample is silent.
  for (std::uint32_t i = 0; i < data / 4; ++i) le(static_cast<std::uint16_t>((i % 100) * 40), 2), le(0, 2);
  return path;
}

void DataBurn(bool image) {
  // 4 × 1385 KB/s is the 4x DVD speed named in the log line below.
  ProgressRig rig(vrec::MediumKind::DvdPlusR, 4 * 1385);
  const auto files = MakeFiles(rig.Folder.path(), {{"Holiday 2024 - beach.mov", 12 << 20}, {"notes.txt", 1 << 20},
                                                   {"Family photos.zip", 12 << 20}});
  rig.Compile(files);
  bool done = false;
  // The callback captures the local done, and the function waits on it before the rig is torn
  // down.
  rig.Engines->Data().OnWriteDone = [&](auto&, std::uint8_t, bool) { done = true; };
  if (image) {
    const std::string iso = (rig.Folder.path() + "/debian-12-netinst.iso").toStdString();
    // Writing the image file also ends in OnWriteDone, so done is waited for and then cleared for
    // the burn that follows.
    rig.Engines->Data().SaveImageFile(iso);
    WaitFor([&] { return done; });
    done = false;
    rig.Operation.ImageBurnMode = true;
    rig.Operation.ImageFilePath = QString::fromStdString(iso);
    rig.Holder->ShowProgressWindow(TProgressMode::ImageBurn);
    Log(rig, {"Burn ISO image: " + rig.Operation.ImageFilePath});
    rig.Engines->Data().BurnImageFile(iso);
  } else {
    rig.Settings.VerifyAfterWrite = true;
    rig.Holder->ShowProgressWindow(TProgressMode::DataBurn);
    Log(rig, {rig.Text(11, 7), "Starting burn on VIRTUAL VELMAROND VREC (V:) DVD+R at 4 X"});
    rig.Engines->Data().BurnCompilation();
  }
  // Waits until more than half of the image's sectors are written, so the shot shows the burn
  // midway.
  WaitFor([&] { return rig.Engines->Data().SectorsWritten() > rig.Engines->Data().ImageSectors() / 2; });
  Shoot(rig.Holder->Window(), image ? "5-image-burn" : "4-data-burn");
  // Abort ends the write early. The last wait lets OnWriteDone fire before the rig and done go out
  // of scope.
  rig.Engines->Data().Abort();
  WaitFor([&] { return done; });
}

// Building an image file takes a fraction of a second here (the kernel copies the sources), too quick to
// be seen. The picture is staged: the image-build window watches the engine write the same image to a
// slow recorder, which moves the same counters at a pace a tick can see.
void ImageBuild() {
  // Same slow 4x recorder as the data burn, so the counters move at a pace the window's ticks can
  // follow.
  ProgressRig rig(vrec::MediumKind::DvdPlusR, 4 * 1385);
  rig.Compile(MakeFiles(rig.Folder.path(), {{"disk-a.img", 12 << 20}, {"disk-b.img", 12 << 20}}));
  rig.Operation.SaveIsoMode = true;
  rig.Holder->ShowProgressWindow(TProgressMode::ImageBuild);
  const QString iso = rig.Folder.path() + "/backup.iso";
  Log(rig, {rig.Texts.GetLanguageTextWith(11, 64, {"<#file>=" + iso})});
  bool done = false;
  rig.Engines->Data().OnWriteDone = [&](auto&, std::uint8_t, bool) { done = true; };
  rig.Engines->Data().BurnCompilation();
  // Same midpoint wait as in DataBurn, then abort and wait for the engine to finish.
  WaitFor([&] { return rig.Engines->Data().SectorsWritten() > rig.Engines->Data().ImageSectors() / 2; });
  Shoot(rig.Holder->Window(), "6-image-build");
  rig.Engines->Data().Abort();
  WaitFor([&] { return done; });
}

void Verify() {
  // Speed 0 lets the burn finish without time passing, so only the verification runs while the
  // window is shown.
  ProgressRig rig(vrec::MediumKind::DvdPlusR, 0);
  rig.Compile(MakeFiles(rig.Folder.path(), {{"Holiday 2024 - beach.mov", 12 << 20}, {"Family photos.zip", 12 << 20}}));
  bool done = false;
  rig.Engines->Data().OnWriteDone = [&](auto&, std::uint8_t, bool) { done = true; };
  rig.Engines->Data().BurnCompilation();
  WaitFor([&] { return done; });
  rig.Holder->ShowProgressWindow(TProgressMode::Verify);
  // The speed gauge's scale is 16 × 1385 KB/s.
  rig.Holder->SetSpeedMaximum(16 * 1385);
  Log(rig, {rig.Texts.GetLanguageTextWith(11, 30, {"<#files>=2", "<#directories>=0"})});
  // Each read now waits 25 ms, which slows the verification enough for ticks to catch it midway.
  rig.Gate->ReadDelayMs = 25;
  std::optional<bool> verified;
  // Only a report with a negative id records the outcome, and the final wait is on that outcome.
  rig.Engines->Data().OnVerifyDone = [&](auto&, std::uint8_t, int id, bool failed) { if (id < 0) verified = failed; };
  rig.Engines->Data().VerifyDisc(1, 1);
  // 6 × 512 + 700 = 3772 verified sectors must pass before a further 700 ms and the shot.
  WaitFor([&] { return rig.Engines->Data().VerifiedSectors() > 6 * 512 + 700; });
  QTest::qWait(700);
  Shoot(rig.Holder->Window(), "7-verify");
  rig.Engines->Data().Abort();
  WaitFor([&] { return verified.has_value(); });
}

void Erase() {
  // 16 × 176 KB/s is a 16x CD speed, and 2823 KB/s below is the same write speed the tick test
  // uses for a 16x quick erase.
  ProgressRig rig(vrec::MediumKind::CdRw, 16 * 176);
  rig.Operation.EraseIsQuick = true;
  rig.Operation.CurrentWriteSpeedKBs = 2823;
  bool done = false;
  rig.Engines->Data().OnEraseDone = [&](auto&, std::uint8_t, bool) { done = true; };
  // The blanking is held in the drive, so the estimate can be watched.
  rig.Gate->Hold({0xA1});
  rig.Engines->Data().EraseDisc(true);
  rig.Holder->ShowProgressWindow(TProgressMode::Erase);
  Log(rig, {rig.Text(11, 12), "Erasing CD-RW at 16 X"});
  // The erase gauge is an estimate from elapsed time, so this wait alone moves it while the
  // blanking command stays held.
  QTest::qWait(7200);
  Shoot(rig.Holder->Window(), "1-erase");
  rig.Engines->Data().Abort();
  // Release lets the held command through so the engine can finish and OnEraseDone can fire before
  // the rig goes.
  rig.Gate->Release();
  WaitFor([&] { return done; });
}

void Audio() {
  // 8 × 176 KB/s is the 8x CD speed named in the later log line.
  ProgressRig rig(vrec::MediumKind::CdR, 8 * 176);
  rig.Operation.AudioConversionMode = true;
  // The first shot comes from the operation state alone, 230 of 400, with no engine running.
  rig.Operation.ConversionTotal = 400;
  rig.Operation.ConversionDone = 230;
  rig.Operation.ConversionFile = "/home/user/Music/Live 2024/03 - Third song.flac";
  rig.Holder->ShowProgressWindow(TProgressMode::Audio);
  Log(rig, {rig.Text(11, 99), "\"01 - Opening\" converted!!!", "\"02 - Second song\" converted!!!"});
  QTest::qWait(1200);
  Shoot(rig.Holder->Window(), "2-audio-conversion");

  audio::TCueBurner& writer = rig.Engines->Audio();
  writer.InitASPI(true, {});
  // Takes the first device the audio writer found.
  writer.SetDeviceID(writer.DeviceList.front());
  writer.FinalizeDisc = true;
  // Each 20 s WAV becomes one audio track whose index starts at 00:00:00.
  for (const char* name : {"01 - Opening.wav", "02 - Second song.wav", "03 - Third song.wav"}) {
    (void)writer.AddFile(Wav(rig.Folder.path(), name, 20), 0);
    writer.AddTrack(audio::TTrackType::ttAudio);
    writer.AddIndexMSF(0, 0, 0);
  }
  bool done = false;
  writer.OnWriteDone = [&](audio::TCueBurner&, const std::string&) { done = true; };
  // Conversion mode is switched off and burn mode on before the window is shown again, so that it
  // shows the burn.
  rig.Operation.AudioConversionMode = false;
  rig.Operation.AudioBurnMode = true;
  writer.WriteDisc();
  rig.Holder->ShowProgressWindow(TProgressMode::Audio);
  Log(rig, {rig.Text(11, 47), "Starting audio burn on CD-R at 8 X"});
  // Waits until the writer's track counter reaches 2 and more than half of all bytes are written.
  WaitFor([&] { return writer.CurrentTrack >= 2 && writer.BytesWritten > writer.TotalBytes / 2; });
  QTest::qWait(400);
  Shoot(rig.Holder->Window(), "3-audio-burn");
  // The writer stops on this flag, and done then waits for OnWriteDone.
  writer.Abort = true;
  WaitFor([&] { return done; });
}

void Countdown() {
  QWidget main;
  QTemporaryDir folder;
  TLanguages texts(folder.path());
  // Never the system's: the picture must not switch this machine off.
  struct : TPowerOff {
    // Every power-off request fails with an error.
    Result<void> RequestPowerOff() override { return MakeError("not in a picture"); }
  } refused;
  TFormShutDown countdown(texts, refused, main);
  countdown.show();
  QTest::qWait(300);
  // Three direct calls move the countdown three steps on without waiting for its timer.
  for (int i = 0; i < 3; ++i) countdown.TimerShutDownTimer();
  Shoot(&countdown, "8-shutdown-countdown");
  countdown.hide();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Closing or hiding the last visible window then does not make the application quit before a
  // later shot.
  QApplication::setQuitOnLastWindowClosed(false);
  // US English fixes the digit grouping and decimal marks shown in the pictures.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // Without an argument, the pictures go into the current folder, which is created if it is
  // missing.
  Target = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(Target);
  // Each shot builds and tears down its own rig, one after another in this order.
  Erase();
  Audio();
  DataBurn(false);
  DataBurn(true);
  ImageBuild();
  Verify();
  Countdown();
  return 0;
}
