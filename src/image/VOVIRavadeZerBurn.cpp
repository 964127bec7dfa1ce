// The data engine's disc operations: the start sequence of a burn (medium preparation, where the new
// session starts), the burn of an image file, the erase, and the drive queries that need more than
// one command.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "device/Bytes.h"
#include "device/MediaTypes.h"
#include "image/IsoHeader.h"
#include "image/VOVIRavadeZer.h"

namespace velmarond::image {

namespace M = device::EngineMedia;

namespace {

// Passed as the format code to each FormatUnit call in PrepareMedium, with the format list chosen
// per media type.
constexpr std::uint8_t FormatWithData = 0x11;
// The wait after a format keeps polling only while the last command reports this sense code; any
// other code ends the wait.
constexpr std::uint8_t AscNotReady = 0x04;
// Some drives report the next writable address of a blank DVD as 1000 (the lead-in's end): the
// session starts at 0 all the same.
constexpr std::uint32_t LeadInNextWritable = 1000;

// For these media the new session starts at the end of the file system already on the disc, and
// its descriptors use that sector as their volume base, instead of the drive's next writable
// address.
bool OverwritableForGrowth(std::uint8_t m) {
  return m == M::DvdRam || m == M::DvdPlusRw || m == M::BdRe || m == M::DvdRwRestricted;
}

}  // namespace

// The compare-exchange claims Running atomically. A false result means this caller now owns the
// operation and must set Running back to false on each failure path that follows. Of two callers
// that race, only one gets false.
bool VOVIRavadeZer::RefuseWhileRunning() {
  bool expected = false;
  if (Running.compare_exchange_strong(expected, true)) return false;
  // The running operation keeps its own error; this refusal is only the caller's result.
  return true;
}

// The drive is held exclusively for the whole operation, so that automounters, disc pollers and
// other programs cannot send commands in between.
bool VOVIRavadeZer::HoldDrive() {
  if (Device.OpenExclusive()) return true;
  // Read the system error at once, before another drive call can replace it.
  const int error = Device.LastSystemError;
  std::string text = "cannot open drive " + std::string(1, Device.SelectedLetter()) + ": for writing";
  if (error == EBUSY) text += ": it is in use by another program";
  else if (error == EACCES || error == EPERM) text += ": permission denied (is your user in the cdrom group?)";
  else if (error != 0) text += std::string(": ") + std::strerror(error);
  Errors.Set(ErrorOpeningFile, text);
  return false;
}

// True as soon as the drive reports any one of feature codes 21 to 32.
bool VOVIRavadeZer::IsWriter() {
  for (int code : {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32})
    if (Device.DeviceFeature(code)) return true;
  return false;
}

std::uint32_t VOVIRavadeZer::DriveBufferUsed() const {
  // Clamps to 0 when the drive reports more free than total, where unsigned subtraction would
  // wrap.
  const std::uint32_t length = Device.BufferLength, free = Device.BufferFree;
  return length > free ? length - free : 0;
}

bool VOVIRavadeZer::SetDriveSpeeds(std::uint16_t readKbs, std::uint16_t writeKbs) {
  // The speeds are kept even when SetCDSpeed fails, so the next burn or erase job still carries
  // them.
  ReadSpeed = readKbs;
  WriteSpeed = writeKbs;
  return Device.SetCDSpeed(readKbs, writeKbs);
}

// Rounds up to whole kB/s (1025 bytes/s gives 2). The exchange returns the value stored by the
// previous call, which is why the result is one call late.
std::uint32_t VOVIRavadeZer::NextRate(std::atomic<std::uint32_t>& store) {
  const std::uint64_t bytesPerSecond = Device.Statistics.RecentBytesPerSecond();
  return store.exchange(static_cast<std::uint32_t>((bytesPerSecond + 1023) / 1024));
}

int VOVIRavadeZer::LastError() {
  // The engine's error is preferred over the drive's sense value. Each one is cleared only when it
  // is the one returned.
  if (const int code = Errors.TakeCode(); code != ErrorNone) return code;
  return std::exchange(Device.LastAscAscq, 0);
}

std::string VOVIRavadeZer::LastErrorText() {
  // Call this before LastError: LastError clears the engine code, after which TakeText would
  // report no error.
  if (Errors.PeekCode() != ErrorNone) return Errors.TakeText();
  const std::uint16_t drive = std::exchange(Device.LastAscAscq, 0);
  return drive == 0 ? std::string("Unknown/No Error!") : "Hardware Error " + std::to_string(drive);
}

std::uint32_t VOVIRavadeZer::FileSystemSizeOnDisc() {
  // Sets the write parameters for the loaded medium before reading the size of the volume already
  // on the disc.
  Device.SetWriteParameters(TestWrite, BurnProof, Device.MediaType(), false);
  return Device.IsoVolumeSize();
}

// Where the new session starts and what volume base its descriptors use.
void VOVIRavadeZer::PrepareMedium(std::uint8_t m) {
  Device.SetWriteParameters(TestWrite, BurnProof, m, false);
  std::array<std::uint8_t, 64> info{};
  Device.ReadDiscInformation(info);
  if (m == M::DvdRwSequential || m == M::DvdRwRestricted) {
    bool formatted = false;
    if (m == M::DvdRwSequential) {
      // A sequential DVD-RW tries format list E first and falls back to F. A restricted-overwrite
      // disc uses G. When no format succeeds, the wait loop is skipped.
      formatted = Device.FormatUnit(FormatWithData, device::FormatParameterList(device::FormatList::E)) ||
                  Device.FormatUnit(FormatWithData, device::FormatParameterList(device::FormatList::F));
    } else {
      formatted = Device.FormatUnit(FormatWithData, device::FormatParameterList(device::FormatList::G));
    }
    if (formatted) {
      // Waits at most DriveWaits.Limit, polling every DriveWaits.Poll, so a drive that stays
      // not-ready cannot hold the burn forever.
      const auto deadline = std::chrono::steady_clock::now() + DriveWaits.Limit;
      for (;;) {
        std::array<std::uint8_t, 42> probe{};
        Device.ReadDiscInformation(probe);
        if (Device.LastCommandAsc() != AscNotReady || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(DriveWaits.Poll);
      }
    }
  }
  // The volume base is 0 for every medium except the overwritable ones below.
  State.VolumeBase = 0;
  if (OverwritableForGrowth(m)) {
    State.SessionStart = State.VolumeBase = FileSystemSizeOnDisc();
    return;
  }
  info.fill(0);
  std::array<std::uint8_t, 38> track{};
  // The byte at offset 6 of the disc information names the track whose information is read. Its
  // big-endian value at offset 12 is the next writable address. For example, 1000 gives a session
  // start of 0, while 23456 gives 23456.
  if (Device.ReadDiscInformation(info) && Device.ReadTrackInformation(info[6], track)) {
    const std::uint32_t next = device::GetBe32(track, 12);
    State.SessionStart = next == LeadInNextWritable ? 0 : next;
    return;
  }
  track.fill(0);
  // Without an answer for either track the session starts at 0 rather than where an earlier burn left it.
  State.SessionStart = Device.ReadTrackInformation(1, track) ? device::GetBe32(track, 8) : 0;
}

// PrepareMedium must run before BuildHeader, because the header is built from the SessionStart and
// VolumeBase it sets. Every failure after the claim clears Running, and a failure after HoldDrive
// also releases the drive.
bool VOVIRavadeZer::BurnCompilation() {
  if (RefuseWhileRunning()) return false;
  JoinWorkers();
  if (!State.Table.Prepared) {
    Errors.Set(ErrorNotPrepared, NotPreparedText());
    Running = false;
    return false;
  }
  if (!HoldDrive()) {
    Running = false;
    return false;
  }
  // Clears the previous operation's error: Set keeps only the first error, so a stale code would
  // hide this operation's failures.
  Errors.TakeCode();
  Device.Statistics.ClearRing();
  std::uint8_t m = Device.MediaType();
  PrepareMedium(m);
  // A sequential DVD-RW that took the quick format is a restricted-overwrite disc now.
  if (m == M::DvdRwSequential) m = Device.MediaType();
  if (!BuildHeader(State)) {
    Device.CloseExclusive();
    Errors.Set(ErrorNotPrepared, NotPreparedText());
    Running = false;
    return false;
  }
  return StartDiscWrite(TBurnSource::Compilation, m, -1, {}, 0);
}

bool VOVIRavadeZer::BurnImageFile(const std::string& path) {
  if (RefuseWhileRunning()) return false;
  JoinWorkers();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A failed fstat also maps to EINVAL and is reported as "not a regular file".
    const int error = fd < 0 ? errno : EINVAL;
    if (fd >= 0) ::close(fd);
    Errors.Set(ErrorOpeningFile, OpeningFileText(path) + ": " +
                                     (error == EINVAL ? std::string("not a regular file") : std::strerror(error)));
    Running = false;
    return false;
  }
  if (!HoldDrive()) {
    ::close(fd);
    Running = false;
    return false;
  }
  Errors.TakeCode();
  Device.Statistics.ClearRing();
  return StartDiscWrite(TBurnSource::ImageFile, Device.MediaType(), fd, path, static_cast<std::uint64_t>(info.st_size));
}

bool VOVIRavadeZer::StartDiscWrite(TBurnSource source, std::uint8_t m, int imageFd, const std::string& imagePath,
                                   std::uint64_t imageBytes) {
  const bool image = source == TBurnSource::ImageFile;
  // An image file's size is rounded to sectors by SectorsOf; a compilation uses the prepared
  // layout's volume size.
  ImageSize = image ? TImageFileThread::SectorsOf(imageBytes) : State.Layout.VolumeSize;
  Progress.Reset(ImageSize);
  // Unlike the ISO file save, the queue here gets no content kind argument.
  Queue = std::make_unique<TCacheQueue>(static_cast<std::uint32_t>(CacheBytes / CacheBlockBytes));
  if (image) {
    ImageProducer = std::make_unique<TImageFileThread>(imageFd, imagePath, imageBytes, *Queue, Progress, Errors);
    ImageProducer->Start();
  } else {
    Producer = std::make_unique<TCacheThread>(State, *Queue, Progress, Errors);
    Producer->Start();
  }
  TDiscWriteJob job;
  job.Common.Queue = Queue.get();
  job.Common.Progress = &Progress;
  job.Common.Errors = &Errors;
  job.Common.Status = &State.Status;
  job.Common.WaitForProducer = [queue = Queue.get()] { queue->WaitProduced(); };
  // Releases the drive and clears Running before the event is posted, so a handler can start the
  // next operation.
  job.Common.Finished = [this](bool failed) {
    Device.CloseExclusive();
    Running = false;
    ReportWriteDone(failed);
  };
  job.Device = &Device;
  job.MediaType = m;
  job.SessionStart = State.SessionStart;
  job.ImageSectors = ImageSize;
  job.BurnImage = image;
  job.TestWrite = TestWrite;
  job.BurnProof = BurnProof;
  job.FinalizeDisc = FinalizeDisc;
  job.ReadSpeed = ReadSpeed;
  job.WriteSpeed = WriteSpeed;
  job.Waits = DriveWaits;
  // Replacing Writer is safe here, because JoinWorkers has already joined and reset the previous
  // one.
  Writer = Writers.StartDiscWriter(std::move(job));
  return true;
}

bool VOVIRavadeZer::EraseDisc(bool quick) {
  if (RefuseWhileRunning()) return false;
  JoinWorkers();
  if (!HoldDrive()) {
    Running = false;
    return false;
  }
  Errors.TakeCode();
  // Abort leaves EraseAbort true, so it must be reset here or an earlier abort would stop this
  // erase at once.
  EraseAbort = false;
  State.Status = TEngineStatus::Erasing;
  TEraseJob job;
  job.Device = &Device;
  job.Status = &State.Status;
  job.AbortRequested = &EraseAbort;
  job.Kind = quick ? TEraseKind::Quick : TEraseKind::Full;
  job.ReadSpeed = ReadSpeed;
  job.WriteSpeed = WriteSpeed;
  job.Waits = DriveWaits;
  job.Finished = [this](bool failed) {
    Device.CloseExclusive();
    Running = false;
    // The weak pointer to Alive makes a posted event do nothing once the component's destructor
    // has cleared it.
    Dispatch.Post([alive = std::weak_ptr<VOVIRavadeZer*>(Alive), failed] {
      auto self = alive.lock();
      if (!self || *self == nullptr) return;
      VOVIRavadeZer& engine = **self;
      if (engine.OnEraseDone) engine.OnEraseDone(engine, 0, failed);
    });
  };
  Writer = Writers.StartEraser(std::move(job));
  return true;
}

}  // namespace velmarond::image
