// velmarond-cli vrec-tcmu: serves a virtual recorder folder to the kernel as a SCSI logical unit,
// through a user backstore of the kernel's SCSI target (target_core_user), so that with a loopback
// fabric the kernel's own sr and sg drivers drive it.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "vrec/RecorderFolder.h"
#include "vrec/VirtualRecorder.h"
#include "vrec/tcmu/CommandRing.h"
#include "vrec/tcmu/UioDevice.h"

namespace velmarond::cli {
namespace {

namespace fs = std::filesystem;
using namespace velmarond::vrec;

constexpr const char* UioClassDir = "/sys/class/uio";
// Below the kernel's own limit for a command on the ring (30 s), so that a write waiting for room in
// the drive's buffer is answered before the kernel gives up on it.
constexpr std::uint32_t CommandTimeoutMs = 20'000;
// The folder is written once the initiator has been quiet this long, and at the end.
constexpr int IdleSaveMs = 300;

const CliCommand& Command();

// Blocks the signals that end or pause serving and delivers them through a descriptor instead, so that
// a signal never interrupts a command half-answered.
class SignalChannel {
 public:
  SignalChannel() {
    sigemptyset(&Mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&Mask, signal);
    ::sigprocmask(SIG_BLOCK, &Mask, &Previous);
    Fd = ::signalfd(-1, &Mask, SFD_CLOEXEC);
  }
  ~SignalChannel() {
    if (Fd >= 0) ::close(Fd);
    ::sigprocmask(SIG_SETMASK, &Previous, nullptr);
  }
  SignalChannel(const SignalChannel&) = delete;
  SignalChannel& operator=(const SignalChannel&) = delete;
  int Descriptor() const { return Fd; }
  int Take() const {
    signalfd_siginfo info{};
    return ::read(Fd, &info, sizeof info) == sizeof info ? int(info.ssi_signo) : 0;
  }

 private:
  sigset_t Mask{}, Previous{};
  int Fd = -1;
};

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  char byte[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", b);
    text += byte;
  }
  return text;
}

struct ServeOptions {
  std::string Folder;
  std::string LogFile;
};

int Parse(const std::vector<std::string>& args, ServeOptions& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--log") {
      if (++i == args.size()) return ReportUsage(Command(), "--log needs a file");
      out.LogFile = args[i];
    } else if (out.Folder.empty() && args[i].rfind("--", 0) != 0) {
      out.Folder = args[i];
    } else {
      return ReportUsage(Command(), "unexpected \"" + args[i] + "\"");
    }
  }
  if (out.Folder.empty()) return ReportUsage(Command(), "no recorder folder given");
  return ExitSuccess;
}

int Serve(const std::vector<std::string>& args) {
  ServeOptions options;
  if (const int parsed = Parse(args, options); parsed != ExitSuccess) return parsed;
  std::error_code error;
  const std::string folder = fs::absolute(options.Folder, error).lexically_normal().string();
  if (error || !fs::is_directory(folder, error)) return ReportError("\"" + options.Folder + "\" is not a virtual recorder folder");

  auto held = HoldRecorder(folder);
  if (!held) return ReportError(held.GetError().Text);
  auto name = vrec::tcmu::FindTcmuDevice(UioClassDir, folder);
  if (!name) return ReportError(name.GetError().Text);
  auto device = vrec::tcmu::UioDevice::Open(UioClassDir, *name);
  if (!device) return ReportError(device.GetError().Text);
  auto ring = vrec::tcmu::CommandRing::Attach(device->Region());
  if (!ring) return ReportError(ring.GetError().Text);
  std::ofstream log;
  if (!options.LogFile.empty()) log.open(options.LogFile, std::ios::app);

  SignalChannel signals;
  if (signals.Descriptor() < 0) return ReportError(std::string("cannot receive signals: ") + std::strerror(errno));

  const vrec::tcmu::Responder respond = [&](std::span<const std::uint8_t> cdb, device::DataDirection direction,
                                            std::span<std::uint8_t> data) {
    device::PassThroughResult result = held->Recorder->Execute(cdb, direction, data, CommandTimeoutMs);
    if (log.is_open()) {
      log << Hex(cdb) << " | " << (direction == device::DataDirection::Out ? "out " : direction == device::DataDirection::In ? "in " : "")
          << data.size() << " residual " << result.Residual << " | status " << int(result.ScsiStatus);
      if (result.SenseLength >= 14)
        log << " sense " << Hex(std::span(result.Sense).subspan(2, 1)) << "/" << Hex(std::span(result.Sense).subspan(12, 2));
      log << '\n' << std::flush;
    }
    return result;
  };
  // Serves what is on the ring; commands queued before we opened the device raise no event of their own.
  auto servePending = [&]() -> Result<bool> {
    auto consumed = ring->ServePending(respond);
    if (!consumed) return consumed.GetError();
    if (*consumed == 0) return false;
    if (auto told = device->Notify(); !told) return told.GetError();
    return true;
  };

  std::printf("serving %s as %s\n", folder.c_str(), name->c_str());
  std::fflush(stdout);
  bool unsaved = false;
  bool handedOver = false;
  for (;;) {
    if (!handedOver) {
      auto served = servePending();
      if (!served) return ReportError(served.GetError().Text);
      unsaved = unsaved || *served;
    }
    pollfd waits[2] = {{signals.Descriptor(), POLLIN, 0}, {device->Fd(), POLLIN, 0}};
    const int ready = ::poll(waits, handedOver ? 1 : 2, unsaved && !handedOver ? IdleSaveMs : -1);
    if (ready < 0 && errno != EINTR) return ReportError(std::string("cannot wait for commands: ") + std::strerror(errno));
    if (ready == 0) {
      if (auto saved = held->Recorder->Save(); !saved) ReportError(saved.GetError().Text);
      unsaved = false;
      continue;
    }
    if (waits[0].revents & POLLIN) {
      const int signal = signals.Take();
      if (signal == SIGHUP && !handedOver) {
        // Hand the folder over (to "vrec insert", say) until the next SIGHUP; commands wait on the ring.
        if (auto saved = held->Recorder->Save(); !saved) return ReportError(saved.GetError().Text);
        held->Recorder.reset();
        held->Lock.reset();
        handedOver = true;
        unsaved = false;
        std::printf("handed over %s\n", folder.c_str());
        std::fflush(stdout);
      } else if (signal == SIGHUP) {
        auto again = HoldRecorder(folder);
        if (!again) return ReportError(again.GetError().Text);
        held->Lock.emplace(std::move(*again->Lock));
        held->Recorder = std::move(again->Recorder);
        handedOver = false;
        std::printf("serving %s again\n", folder.c_str());
        std::fflush(stdout);
      } else if (signal != 0) {
        break;
      }
    }
    if (!handedOver && (waits[1].revents & POLLIN)) {
      if (auto taken = device->TakeEvents(); !taken) return ReportError(taken.GetError().Text);
    }
  }
  if (!handedOver) {
    if (auto saved = held->Recorder->Save(); !saved) return ReportError(saved.GetError().Text);
  }
  return ExitSuccess;
}

const CliCommand& Command() {
  static const CliCommand command{
      "vrec-tcmu", "serve a virtual recorder to the kernel as a SCSI drive (target_core_user)",
      "vrec-tcmu DIR [--log FILE]", Serve,
      "Answers the commands of the kernel's SCSI target for the user backstore configured with\n"
      "dev_config=velmarond/DIR (DIR as an absolute path), from the recorder in DIR, until SIGTERM or\n"
      "SIGINT. Exported through the loopback fabric, the recorder is then an sr/sg drive of this machine.\n"
      "SIGHUP hands the folder over (saved and unlocked, e.g. for \"vrec insert\"); the next SIGHUP\n"
      "takes it back. Needs root (the UIO device of the backstore).\n"
      "  --log FILE   appends one line per command: CDB, direction and length, residual, status and sense"};
  return command;
}

const CliRegistration registration{Command()};

}  // namespace
}  // namespace velmarond::cli
