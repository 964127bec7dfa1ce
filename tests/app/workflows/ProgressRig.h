/*
 * GatePlatform sits between the engines and a virtual platform and passes every call straight to
 * the inner platform, except that PassThrough may first block on a held opcode and then sleep
 * before a read. ProgressRig builds a recorder folder, adds any fault rules to it, wraps the
 * virtual platform in the gate and hands the gate to the drive engines. It then selects drive V
 * and wires a progress window holder to the settings, texts, operation state, main widget, a
 * status list and a main log. Any failed step returns early, leaving Ready false and Holder empty.
 * Engines owns the gate, and the rig keeps a raw Gate pointer to it.
 */
#pragma once
// The progress window's holder over real engines on a virtual recorder in a temporary folder, with a
// platform in between that can hold chosen commands back (so a test can look at a state that would
// otherwise pass too quickly) and slow reads down.

#include <QTemporaryDir>
#include <QWidget>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "app/core/DriveEngines.h"
#include "app/core/Languages.h"
#include "app/core/MessageLog.h"
#include "app/core/Settings.h"
#include "app/workflows/ProgressWindowHolder.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualPlatform.h"
#include "vrec/VirtualRecorder.h"

namespace velmarond::app::testing {

class GatePlatform final : public device::ScsiPlatform {
 public:
  explicit GatePlatform(std::unique_ptr<device::ScsiPlatform> inner) : Inner(std::move(inner)) {}
  // Wakes any command still waiting, so no engine thread is left blocked when the platform goes.
  ~GatePlatform() override { Release(); }

  // Commands with these opcodes wait in the platform until Release.
  void Hold(std::set<std::uint8_t> opcodes) {
    std::lock_guard lock(Guard);
    // Replaces the whole held set rather than adding to it.
    Held = std::move(opcodes);
  }
  void Release() {
    {
      std::lock_guard lock(Guard);
      Held.clear();
    }
    Changed.notify_all();
  }
  // A held command has arrived.
  bool Holding() const {
    std::lock_guard lock(Guard);
    // True while at least one PassThrough call is blocked on a held opcode, so a test can wait for
    // the command to arrive before it looks.
    return Waiting > 0;
  }
  // Milliseconds slept before each command with opcode 0x28. It is atomic because the test sets it
  // while engine threads read it.
  std::atomic<int> ReadDelayMs{0};

  std::vector<device::DriveRoot> ListDrives() override { return Inner->ListDrives(); }
  device::DriveHandle Open(char letter, device::OpenMode mode) override { return Inner->Open(letter, mode); }
  void Close(device::DriveHandle handle) override { Inner->Close(handle); }
  std::optional<device::ScsiAddress> GetScsiAddress(device::DriveHandle handle) override {
    return Inner->GetScsiAddress(handle);
  }
  device::PassThroughResult PassThrough(device::DriveHandle handle, const device::PassThroughRequest& request) override {
    // A request with an empty CDB counts as opcode 0.
    const std::uint8_t opcode = request.Cdb.empty() ? 0 : request.Cdb[0];
    {
      std::unique_lock lock(Guard);
      if (Held.count(opcode)) {
        ++Waiting;
        // The predicate is checked again on every wake, so the call stays blocked until its opcode
        // is no longer in Held. Meanwhile Waiting counts it for Holding.
        Changed.wait(lock, [&] { return !Held.count(opcode); });
        --Waiting;
      }
    }
    // The sleep comes after the lock is let go, so a slowed read holds back no other command.
    if (opcode == 0x28 && ReadDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ReadDelayMs.load()));
    return Inner->PassThrough(handle, request);
  }
  int LastSystemError() const override { return Inner->LastSystemError(); }

 private:
  std::unique_ptr<device::ScsiPlatform> Inner;
  mutable std::mutex Guard;
  std::condition_variable Changed;
  std::set<std::uint8_t> Held;
  int Waiting = 0;
};

// Files of the given sizes with varied bytes, in a folder of their own.
inline std::vector<std::string> MakeFiles(const QString& folder, const std::vector<std::pair<QString, std::size_t>>& files) {
  std::vector<std::string> paths;
  // One seed runs across all files, so each file continues the byte sequence where the previous
  // file stopped.
  std::uint32_t seed = 1;
  for (const auto& [name, size] : files) {
    const std::string path = (folder + "/" + name).toStdString();
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1 << 16, '\0');
    for (std::size_t done = 0; done < size;) {
      // Linear congruential step: only the top eight bits of each new state become a byte.
      for (char& c : chunk) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
      // The last chunk is cut to what is left. For example, a 1 MiB file takes 16 full 64 KiB
      // chunks, and a size of 0 writes nothing.
      const std::size_t n = std::min(chunk.size(), size - done);
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      done += n;
    }
    paths.push_back(path);
  }
  return paths;
}

struct ProgressRig {
  QTemporaryDir Folder;
  std::string RecorderFolder;
  // Points into the platform that Engines owns, so it is valid only as long as Engines is.
  GatePlatform* Gate = nullptr;
  std::unique_ptr<TDriveEngines> Engines;
  TSettingsFields Settings;
  // Built after Folder, in declaration order, so the temporary folder's path exists when the texts
  // are set up.
  TLanguages Texts{Folder.path()};
  TOperationState Operation;
  QWidget Main;
  QStringList Statuses;
  TMessageLog MainLog;
  std::unique_ptr<TProgressWindowHolder> Holder;
  // Set only at the end of a constructor in which every step succeeded.
  bool Ready = false;

  // A recorder writing at `speedKBps` (0: no time passes) with a blank `kind`, and optional fault rules.
  ProgressRig(vrec::MediumKind kind, std::uint32_t speedKBps, const std::vector<std::string>& faults = {}) {
    RecorderFolder = (Folder.path() + "/recorder").toStdString();
    vrec::DriveDescription drive;
    drive.SpeedKBps = speedKBps;
    // Creates the recorder and inserts a blank medium of the given kind. A failure here, or in any
    // later step, leaves the rig unready.
    if (!vrec::CreateRecorder(RecorderFolder, drive) || !vrec::InsertMedium(RecorderFolder, kind, {})) return;
    if (!faults.empty()) {
      auto recorder = vrec::VirtualRecorder::Load(RecorderFolder);
      if (!recorder) return;
      for (const std::string& text : faults) {
        auto rule = vrec::ParseFaultRule(text);
        if (!rule) return;
        (*recorder)->State().Faults.push_back(*rule);
      }
      // The fault rules are saved back into the recorder folder so that the virtual platform
      // created next reads them.
      if (!(*recorder)->Save()) return;
    }
    auto gate = std::make_unique<GatePlatform>(
        std::make_unique<vrec::VirtualPlatform>(std::vector<std::string>{RecorderFolder}));
    Gate = gate.get();
    Engines = std::make_unique<TDriveEngines>(std::move(gate));
    image::VOVIRavadeZer& data = Engines->Data();
    // Short polling and retry pauses keep the drive waits brief.
    data.DriveWaits.Poll = std::chrono::milliseconds(50);
    data.DriveWaits.RetryPause = std::chrono::milliseconds(5);
    if (!data.InitDevices(false, {}, {}) || !data.SelectDeviceByLetter('V')) return;
    Operation.CurrentMediaType = data.MediaType();
    Operation.CurrentWriteSpeedKBs = static_cast<quint16>(speedKBps);
    Holder = std::make_unique<TProgressWindowHolder>(TProgressWindowLinks{
        *Engines, Settings, Texts, Operation, Main, [this](const QString& text) { Statuses << text; },
        [this](const QString& text) { MainLog.AddLogMessage(text, TLineBreak::Append, TTimeStamp::With); }, nullptr});
    // Lines added to MainLog are passed on to the holder.
    MainLog.SetForwarder([this](const QString& text, TLineBreak lineBreak, TTimeStamp timeStamp) {
      Holder->AddLogMessage(text, lineBreak, timeStamp);
    });
    Main.show();
    Ready = true;
  }

  ~ProgressRig() {
    // Releasing first wakes any engine thread held in PassThrough before the holder is destroyed.
    if (Gate) Gate->Release();
    Holder.reset();
  }

  // The files become the data engine's compilation.
  bool Compile(const std::vector<std::string>& paths) {
    image::VOVIRavadeZer& data = Engines->Data();
    data.ClearAll();
    for (const std::string& path : paths) {
      // Keeps the part after the last '/'. With no '/', rfind gives npos and npos + 1 wraps to 0,
      // so the whole path becomes the name.
      const std::string name = path.substr(path.rfind('/') + 1);
      // Each byte becomes one UTF-16 unit, so only ASCII names come through as written. Every file
      // goes into the root folder, and the first failed insert ends the compile with false.
      if (!data.InsertFile(u"\\", path, u"", std::u16string(name.begin(), name.end()))) return false;
    }
    return bool(data.PrepareImage());
  }

  QString Text(int section, int number) const { return Texts.GetLanguageText(section, number); }
};

}  // namespace velmarond::app::testing
