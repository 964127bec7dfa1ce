/*
 * Runs one disc operation on several drives at once. AddDrive gives each drive its own engine, and
 * every engine shares one event queue, the writer and verifier factories and one platform. Run
 * starts each engine through the caller's starter, then drains the queue in 100 ms steps until
 * every engine's done event has set its Failed result. While it waits it redraws one progress line
 * per drive on stderr, and the first interrupt sends Abort to every engine. The progress lines are
 * wiped afterwards and one result line per drive goes to stdout.
 */
#include "cli/DiscOperation.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/Interrupt.h"
#include "device/SenseTexts.h"
#include "platform/CompositePlatform.h"

namespace velmarond::cli {

namespace {

// Shows whole seconds as minutes:seconds with no hour field: 125.7 gives "2:05" and 3725 gives
// "62:05". A negative value gives "--:--", as does anything above 359999, which would print as
// "5999:59". The unknown time left is passed as -1.
std::string Clock(double seconds) {
  if (seconds < 0 || seconds > 359999) return "--:--";
  char text[32];
  const int s = static_cast<int>(seconds);
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

// One line per drive: on a terminal the lines are redrawn in place, otherwise a line per tenth.
class ProgressLines {
 public:
  // The 1x speed of each drive is fixed here from the MediaType that each DriveEngine already
  // holds, so Run must set it before building this. Tenths start at -1, so the first draw to a
  // pipe prints every line.
  ProgressLines(std::vector<DriveEngine>& engines, DiscOperationKind kind)
      : Engines(engines), Kind(kind), Terminal(::isatty(STDERR_FILENO) != 0), Started(std::chrono::steady_clock::now()),
        Tenths(engines.size(), -1), Samples(engines.size()) {
    for (auto& drive : Engines) OneX.push_back(OneTimesKbs(drive.MediaType));
  }

  // On a terminal, redraws are limited to one per 250 ms unless force is set. The cursor moves up
  // by the number of drives before redrawing. That count only matches because Line never returns
  // an empty text on a terminal, so every drive prints exactly one line. Off a terminal, a call
  // may print nothing or only the drives whose tenth changed.
  void Draw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (Terminal && !force && now - LastDrawn < std::chrono::milliseconds(250)) return;
    LastDrawn = now;
    std::string out;
    if (Terminal && Drawn) out += "\033[" + std::to_string(Engines.size()) + "A";
    for (std::size_t i = 0; i < Engines.size(); ++i) {
      const std::string line = Line(i);
      if (line.empty()) continue;
      out += Terminal ? "\r\033[K" + line + "\n" : line + "\n";
    }
    if (!out.empty()) std::cerr << out << std::flush;
    if (Terminal) Drawn = true;
  }

  // Moves up over the drive lines, blanks each one and moves up again, so the result lines that
  // Run prints next take the place of the bars. Nothing happens if nothing was drawn or stderr is
  // not a terminal.
  void Clear() {
    if (!Terminal || !Drawn) return;
    std::string out = "\033[" + std::to_string(Engines.size()) + "A";
    for (std::size_t i = 0; i < Engines.size(); ++i) out += "\r\033[K\n";
    out += "\033[" + std::to_string(Engines.size()) + "A";
    std::cerr << out << std::flush;
  }

 private:
  // Builds one drive's line. An empty text means there is nothing new, which only happens off a
  // terminal. An erase shows only the elapsed time and, off a terminal, is printed once.
  std::string Line(std::size_t i) {
    image::VOVIRavadeZer& e = *Engines[i].Engine;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    char text[256];
    if (Kind == DiscOperationKind::Erase) {
      if (!Terminal && Tenths[i] >= 0) return {};
      Tenths[i] = 0;
      std::snprintf(text, sizeof text, "%c: erasing  %s", Engines[i].Letter, Clock(seconds).c_str());
      return text;
    }
    const bool verifying = Kind == DiscOperationKind::Verify;
    // Progress counts bytes of 2048-byte sectors. A verification is measured against the
    // VerifyBytes the caller set, and a write against the image size. Done is capped at total, so
    // the fraction never passes 1. For example, 300000 image sectors with 150000 written give
    // 614400000 and 307200000 bytes, which is a fraction of 0.5.
    const std::uint64_t total = verifying ? Engines[i].VerifyBytes : std::uint64_t{e.ImageSectors()} * 2048;
    const std::uint64_t done = std::min(total, std::uint64_t{verifying ? e.VerifiedSectors() : e.SectorsWritten()} * 2048);
    const double fraction = total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
    if (!Terminal) {
      // Off a terminal, a line is printed only when the whole tenth changes. A fraction of 0.57
      // gives tenth 5, so the next line comes at 0.6.
      const int tenth = static_cast<int>(fraction * 10);
      if (tenth == Tenths[i]) return {};
      Tenths[i] = tenth;
    }
    const auto rate = static_cast<std::uint32_t>(RecentKbs(i, done));
    // 7056 kB/s on a medium whose 1x is 176.4 gives 40.0x. A 1x of zero gives 0.
    const double times = OneX[i] > 0 ? rate / OneX[i] : 0;
    const std::uint32_t bufferSize = e.DriveBufferSize();
    // Both fills are percentages, and a zero size gives 0. CacheSize is in MiB and is shifted by
    // 20 to get bytes. The cache fill is capped at 100.
    const int bufferFill = bufferSize == 0 ? 0 : static_cast<int>(100.0 * e.DriveBufferUsed() / bufferSize);
    const std::uint64_t cacheBytes = std::uint64_t{e.CacheSize()} << 20;
    const int cacheFill = cacheBytes == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(100, 100 * e.CacheFillBytes() / cacheBytes));
    // Time left extrapolates the average rate since the start: half the bytes done in 60 s leaves
    // 60 s, shown as "1:00". With nothing done it is -1, which Clock shows as "--:--".
    const double left = done == 0 ? -1 : seconds * static_cast<double>(total - std::min(total, done)) / static_cast<double>(done);
    // The suffix is added to the terminal line while the engine reports Closing.
    const char* phase = e.EngineStatus() == image::TEngineStatus::Closing ? " closing" : "";
    if (verifying) {
      std::snprintf(text, sizeof text, "%c: verifying %d%% %.1f/%.1f MiB %u kB/s", Engines[i].Letter,
                    static_cast<int>(fraction * 100), done / 1048576.0, total / 1048576.0, rate);
      return text;
    }
    if (Terminal) {
      constexpr int width = 24;
      // The bar is 24 characters: a fraction of 0.5 gives 12 '#' characters padded with 12 '.'
      // characters.
      std::string bar(static_cast<std::size_t>(fraction * width), '#');
      bar.resize(width, '.');
      std::snprintf(text, sizeof text, "%c: [%s] %3d%% %7.1f/%.1f MiB %6u kB/s %5.1fx buf %3d%% cache %3d%% %s left%s",
                    Engines[i].Letter, bar.c_str(), static_cast<int>(fraction * 100), done / 1048576.0, total / 1048576.0,
                    rate, times, bufferFill, cacheFill, Clock(left).c_str(), phase);
    } else {
      std::snprintf(text, sizeof text, "%c: %d%% %.1f MiB of %.1f MiB, %u kB/s (%.1fx), buffer %d%%, cache %d%%",
                    Engines[i].Letter, static_cast<int>(fraction * 100), done / 1048576.0, total / 1048576.0, rate, times,
                    bufferFill, cacheFill);
    }
    return text;
  }

  // This refers to DiscOperation's own vector, and lines are indexed by position in it, so the
  // vector must not change size while this object is in use.
  std::vector<DriveEngine>& Engines;
  DiscOperationKind Kind;
  bool Terminal;
  bool Drawn = false;
  std::chrono::steady_clock::time_point Started, LastDrawn;
  // kB/s over the last seconds, as the user sees the data go: the drive's own command times do not
  // show a drive that takes every command into its buffer and then stalls.
  double RecentKbs(std::size_t i, std::uint64_t done) {
    // Each call adds one sample. Samples older than 3 s are dropped, but two are always kept, so
    // the rate spans at least the last two calls. A kB here is 1000 bytes: 21168000 bytes over 3 s
    // gives 7056 kB/s. Until the span exceeds 0.2 s the rate is 0. Off a terminal, samples are
    // only taken when a line is printed, so the rate covers the time since the previous printed
    // tenth.
    auto& samples = Samples[i];
    const auto now = std::chrono::steady_clock::now();
    samples.emplace_back(now, done);
    while (samples.size() > 2 && now - samples.front().first > std::chrono::seconds(3)) samples.pop_front();
    const double seconds = std::chrono::duration<double>(now - samples.front().first).count();
    return seconds > 0.2 ? static_cast<double>(done - samples.front().second) / 1000.0 / seconds : 0.0;
  }

  // The last tenth printed for each drive, or -1 before its first line.
  std::vector<int> Tenths;
  std::vector<std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>>> Samples;
  std::vector<double> OneX;
};

}  // namespace

// Codes 1 to 3 and 20 and above give 176.4, codes 13 to 19 give 4495, and 0 and 4 to 12 give 1385.
// ProgressLines divides the recent rate by this to show the speed multiple.
double OneTimesKbs(std::uint8_t m) {
  if (m >= 1 && m <= 3) return 176.4;
  if (m >= 13 && m <= 19) return 4495.0;
  if (m >= 20) return 176.4;
  return 1385.0;
}

// Only texts that start with "Hardware Error " are changed. The number after the prefix is parsed
// with stoul, and bits 8 to 15 and bits 0 to 7 become the two codes looked up, so 12293 gives 48
// and 5. A number that fails to parse or overflows leaves the text unchanged.
std::string ExplainEngineError(const std::string& text) {
  const std::string prefix = "Hardware Error ";
  if (text.rfind(prefix, 0) != 0) return text;
  try {
    const unsigned long value = std::stoul(text.substr(prefix.size()));
    return text + " (" + device::AscAscqTextOrNumbers(static_cast<std::uint8_t>(value >> 8),
                                                      static_cast<std::uint8_t>(value & 0xFF)) + ")";
  } catch (...) {
    return text;
  }
}

DiscOperation::DiscOperation(std::string logPath)
    : LogPath(std::move(logPath)), Platform(platform::MakeSystemPlatform()) {}

DiscOperation::~DiscOperation() {
  Engines.clear();  // engines join their threads before the platform goes
}

// A letter given twice is refused. The engine is built and checked before it is kept: on any error
// it is discarded along with the local DriveEngine, so Engines only grows on success. Every engine
// shares this object's queue, factories and platform.
std::optional<std::string> DiscOperation::AddDrive(char letter) {
  for (const auto& drive : Engines)
    if (drive.Letter == letter) return "drive " + std::string(1, letter) + ": is named twice";
  DriveEngine drive;
  drive.Letter = letter;
  drive.Engine = std::make_unique<image::VOVIRavadeZer>(Dispatch, Writers, *Platform);
  drive.Engine->SetVerifierFactory(Verifiers);
  // Only the first drive's engine gets LogPath, so a run with several drives writes one log.
  drive.Engine->InitDevices(false, {}, Engines.empty() ? LogPath : std::string());
  bool known = false;
  for (const auto& entry : drive.Engine->Drive().Entries()) known = known || entry.Letter == letter;
  if (!known) {
    // A drive another program holds cannot answer the identification, but it is not unknown.
    for (const auto& root : Platform->ListDrives()) {
      if (root.Letter != letter) continue;
      const device::DriveHandle handle = Platform->Open(letter, device::OpenMode::ReadOnly);
      // If the drive opens read-only, it is closed and the loop ends, which falls through to the
      // unknown-letter text. Only a failed open reports the system error, and EBUSY is worded as
      // use by another program.
      if (handle != device::InvalidHandle) {
        Platform->Close(handle);
        break;
      }
      const int error = Platform->LastSystemError();
      return "drive " + std::string(1, letter) + ": cannot be opened: " +
             (error == EBUSY ? std::string("it is in use by another program") : std::strerror(error));
    }
    return "unknown drive letter " + std::string(1, letter) + " (see velmarond-cli drives)";
  }
  // Even a listed drive can fail to be selected. EACCES or EPERM adds a hint about the cdrom
  // group.
  if (!drive.Engine->SelectDeviceByLetter(letter)) {
    const int error = drive.Engine->Drive().LastSystemError;
    return "drive " + std::string(1, letter) + ": does not answer" +
           (error == EACCES || error == EPERM ? " (permission denied: is your user in the cdrom group?)" : "");
  }
  Engines.push_back(std::move(drive));
  return std::nullopt;
}

// When the engine refuses a start but still holds its no-error text "Unknown/No Error!", the
// refusal is reported as another operation running on the drive.
std::string DiscOperation::Refusal(image::VOVIRavadeZer& engine) {
  std::string text = engine.LastErrorText();
  return text == "Unknown/No Error!" ? std::string("another operation is running on this drive") : text;
}

int DiscOperation::Run(DiscOperationKind kind, const Starter& start, const std::string& doneText) {
  // The guard lasts for the whole call, so Ctrl-C during the wait reaches Interrupted instead of
  // ending the program.
  InterruptGuard signals;
  for (auto& drive : Engines) {
    image::VOVIRavadeZer& engine = *drive.Engine;
    // The callbacks capture each DriveEngine by reference into Engines, so the vector must not
    // grow while an operation runs. Write and erase share this handler, which stores the result
    // and, on failure, the engine's error text.
    auto record = [&drive](image::VOVIRavadeZer& sender, std::uint8_t, bool failed) {
      drive.Failed = failed;
      if (failed) drive.Error = sender.LastErrorText();
    };
    engine.OnWriteDone = record;
    engine.OnEraseDone = record;
    engine.OnVerifyDone = [&drive](image::VOVIRavadeZer& sender, std::uint8_t, int fileId, bool failed) {
      // A non-negative fileId reports one compared file. A failing file is named from VerifyNames
      // when the caller supplied a name for that id, otherwise by the engine's source path, and
      // the wait goes on. A negative id carries the verification's final result.
      if (fileId >= 0) {
        const auto id = static_cast<std::size_t>(fileId);
        if (failed) drive.Differing.push_back(id < drive.VerifyNames.size() ? drive.VerifyNames[id] : sender.FileSourcePath(id));
        return;
      }
      drive.Failed = failed;
      if (failed) {
        const std::string text = sender.LastErrorText();
        // The final error prefers the count of differing files, such as "3 files differ".
        // Otherwise it uses the engine's text, unless that is the no-error text.
        drive.Error = !drive.Differing.empty() ? std::to_string(drive.Differing.size()) +
                                                     (drive.Differing.size() == 1 ? " file differs" : " files differ")
                      : text == "Unknown/No Error!" ? std::string("the verification failed")
                                                    : text;
      }
    };
    // Results left from an earlier Run are cleared, so the wait below only ends on this run's done
    // events.
    drive.Failed.reset();
    drive.Error.clear();
    drive.Differing.clear();
    drive.MediaType = engine.MediaType();
    const std::string refused = start(engine);
    drive.Started = refused.empty();
    // A refused start is marked as failed with the starter's text so the wait does not hang on it.
    // A result that a done event has already stored is kept.
    if (!drive.Started && !drive.Failed) {
      drive.Failed = true;
      drive.Error = refused;
    }
  }
  // Built after every start, so the elapsed time and the media types belong to this run.
  ProgressLines progress(Engines, kind);
  bool abortSent = false;
  for (;;) {
    // Each pass delivers queued engine events for up to 100 ms, and the loop ends once every drive
    // has a result. On the first interrupt, Abort is sent to every engine once, and the loop keeps
    // waiting for their done events.
    Dispatch.DrainFor(std::chrono::milliseconds(100));
    bool pending = false;
    for (auto& drive : Engines) pending = pending || !drive.Failed.has_value();
    if (!pending) break;
    if (Interrupted() && !abortSent) {
      abortSent = true;
      for (auto& drive : Engines) drive.Engine->Abort();
    }
    progress.Draw(false);
  }
  progress.Clear();
  int exit = ExitSuccess;
  for (auto& drive : Engines) {
    for (const std::string& path : drive.Differing) std::cout << drive.Letter << ": differs: " << path << '\n';
    // Failed always has a value here because the loop only ends then. Any failed drive makes the
    // exit code ExitFailure, while the other drives still print their done text.
    if (*drive.Failed) {
      std::cout << drive.Letter << ": failed: " << ExplainEngineError(drive.Error) << '\n';
      exit = ExitFailure;
    } else {
      std::cout << drive.Letter << ": " << doneText << '\n';
    }
  }
  return exit;
}

}  // namespace velmarond::cli
