#include "writer/DiscWriteThread.h"

#include <array>
#include <chrono>
#include <ctime>

#include "device/MediaTypes.h"
#include "device/ThreadPriority.h"

namespace velmarond::writer {

namespace M = device::EngineMedia;
using image::TCacheBlock;
using image::TCacheQueue;
using image::TEngineStatus;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t SectorBytes = 2048;
constexpr std::uint8_t FormatWithData = 0x11;
constexpr std::uint8_t AscIncompatibleFormat = 0x30, AscqIncompatibleFormat = 0x05;
constexpr std::uint8_t AscPowerOnReset = 0x29;

bool StreamsPerformance(std::uint8_t m) {
  switch (m) {
    case M::DvdR: case M::DvdRwRestricted: case M::DvdRwSequential: case M::DvdPlusRw: case M::DvdPlusR:
    case M::DvdPlusRDl: case M::BdRSequential: case M::BdRRandom: case M::BdRe: case M::HdDvdR: case M::HdDvdRam:
      return true;
    default:
      return false;
  }
}

}  // namespace

TDiscWriteThread::TDiscWriteThread(image::TDiscWriteJob job)
    : Job(std::move(job)),
      Device(*Job.Device),
      Waiter(Device, Job.Waits, [queue = Job.Common.Queue] { return queue->Aborted(); }) {
  Worker = std::thread([this] {
    // Below normal, as the reader: the drive's own buffer and the cache carry the write over the short
    // waits this may bring, and the window stays quick to answer while the disc is written.
    (void)device::StartBelowNormal(ThreadName);
    Run();
  });
}

TDiscWriteThread::~TDiscWriteThread() { Join(); }

void TDiscWriteThread::Join() {
  if (Worker.joinable() && Worker.get_id() != std::this_thread::get_id()) Worker.join();
}

void TDiscWriteThread::DriveSetup() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  const std::uint8_t m = Job.MediaType;
  Device.SynchronizeCache(false);
  Device.RezeroUnit();
  Device.SetWriteParameters(Job.TestWrite, Job.BurnProof, m, false);
  std::array<std::uint8_t, 64> info{};
  Device.ReadDiscInformation(info);
  Device.ReadBufferCapacity();
  CurrentBlock = Job.BurnImage ? 0 : Job.SessionStart;
  Device.SetWriteParameters(Job.TestWrite, Job.BurnProof, m, m == M::DvdPlusR && !Job.FinalizeDisc);
  Device.SetCDSpeed(Job.ReadSpeed, Job.WriteSpeed);
  if (StreamsPerformance(m)) {
    std::uint32_t trackSize = Job.ImageSectors + CurrentBlock;
    info.fill(0);
    std::array<std::uint8_t, 38> track{};
    if (Device.ReadDiscInformation(info) && Device.ReadTrackInformation(info[6], track))
      trackSize = (std::uint32_t{track[24]} << 24) | (std::uint32_t{track[25]} << 16) | (std::uint32_t{track[26]} << 8) | track[27];
    const auto descriptor =
        device::StreamingDescriptor(trackSize, Device.CurrentReadSpeed, 1000, Device.CurrentWriteSpeed, 1000);
    Device.SetStreaming(descriptor);
  }
  info.fill(0);
  if (Device.ReadDiscInformation(info)) {
    const int sessions = info[4];
    Closing.CompleteSessions = ((info[2] >> 2) & 0x03) == 0 ? std::max(sessions - 1, 0) : sessions;
  } else {
    Closing.CompleteSessions = m == M::DvdRam ? 1 : 0;
  }
  if (m == M::DvdR) {
    Device.SendDvdStructure(0x0F, device::TimeStampStructure(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                                             utc.tm_hour, utc.tm_min, utc.tm_sec));
    Device.ReserveTrack(Job.ImageSectors);
  }
  Device.SetCloseAfterEachCommand(false);
}

void TDiscWriteThread::Fail() {
  // The first failure is the one reported: an abort stays "Aborted by user".
  const TDriveFailure failure = DriveFailure(Device);
  Job.Common.Errors->Set(failure.Code, failure.Text);
  Job.Common.Queue->Abort();
  Waiter.Pause(100ms);
  *Job.Common.Status = TEngineStatus::WriteFailed;
}

bool TDiscWriteThread::WriteBlock(std::uint32_t lba, std::span<const std::uint8_t> bytes) {
  const auto sectors = static_cast<std::uint16_t>(bytes.size() / SectorBytes);
  const auto giveUp = std::chrono::steady_clock::now() + Job.Waits.Limit;
  for (int attempt = 1;; ++attempt) {
    if (Device.Write10(lba, sectors, bytes.first(std::size_t{sectors} * SectorBytes))) return true;
    const std::uint8_t asc = Device.LastCommandAsc();
    // A command the drive never answered is not sent again: each repeat would wait out its time limit
    // once more on a drive that hangs.
    const bool retry = !Device.LastCommandTimedOut() && (Device.TargetBusy || asc == AscNotReady || asc == 0);
    if (!retry || attempt >= MaxWriteAttempts || std::chrono::steady_clock::now() >= giveUp) return false;
    if (!Waiter.Pause(Job.Waits.RetryPause)) return false;
  }
}

bool TDiscWriteThread::GrowthWrite(std::uint32_t lba, std::span<const std::uint8_t> bytes) {
  const auto sectors = static_cast<std::uint16_t>(bytes.size() / SectorBytes);
  const std::uint8_t m = Job.MediaType;
  for (int r = 0;;) {
    if (Device.Write10(lba, sectors, bytes.first(std::size_t{sectors} * SectorBytes))) return true;
    const std::uint8_t asc = Device.LastCommandAsc();
    const bool busy = Device.TargetBusy;
    if (asc == AscIncompatibleFormat && Device.LastCommandAscq() == AscqIncompatibleFormat &&
        (m == M::DvdPlusRw || m == M::BdRe)) {
      // An unformatted disc: formatted once, then the write is tried again.
      const auto list = device::FormatParameterList(m == M::BdRe ? device::FormatList::D : device::FormatList::C);
      if (Device.FormatUnit(FormatWithData, list)) Waiter.DiscInformationWhileInProgress();
      if (++r == 1) continue;
      return false;
    }
    if (busy || asc == AscNotReady) {
      if (!Waiter.Pause(200ms) || ++r >= MaxWriteAttempts) return false;
      continue;
    }
    if ((asc != 0 && asc != AscPowerOnReset) || Device.LastCommandTimedOut()) return false;
    if (asc == AscPowerOnReset && !Waiter.Pause(1000ms)) return false;
    if (!Waiter.Pause(200ms) || ++r >= MaxGrowthAttempts) return false;
  }
}

bool TDiscWriteThread::WriteAll() {
  image::TWriteProgress& progress = *Job.Common.Progress;
  TCacheQueue& queue = *Job.Common.Queue;
  int bufferSampling = 2;
  bool first = true;
  std::vector<TCacheBlock> blocks;
  for (;;) {
    blocks.clear();
    if (queue.Take(blocks, 1) != TCacheQueue::TTake::Block) return true;  // the end, or an abort
    for (TCacheBlock& block : blocks) {
      const std::span<const std::uint8_t> bytes(block.Data.get(), block.Bytes);
      const bool written = first && Growth ? GrowthWrite(CurrentBlock, bytes) : WriteBlock(CurrentBlock, bytes);
      if (!written) return false;
      if (first && Growth && CurrentBlock != 0) FirstBlock.assign(bytes.begin(), bytes.end());
      first = false;
      if (--bufferSampling < 0) {
        Device.ReadBufferCapacity();
        bufferSampling = 5;
      }
      const std::uint32_t sectors = block.Bytes / SectorBytes;
      CurrentBlock += sectors;
      progress.WritingFileIndex = block.FileIndex;
      progress.SectorsWritten += sectors;
      progress.SectorsToWrite -= sectors;
      queue.Recycle(std::move(block));
    }
  }
}

void TDiscWriteThread::Run() {
  *Job.Common.Status = TEngineStatus::Writing;
  // Nothing has been sent to the drive yet: a producer that failed or was aborted before the cache was
  // full leaves the disc untouched.
  if (!Job.Common.Queue->WaitReady()) {
    Job.Common.WaitForProducer();
    *Job.Common.Status = TEngineStatus::Idle;
    Job.Common.Finished(true);
    return;
  }
  Device.BufferLength = 0;
  Device.BufferFree = 0;
  Closing.MediaType = Job.MediaType;
  Closing.FinalizeDisc = Job.FinalizeDisc;
  Closing.TestWrite = Job.TestWrite;
  Closing.BurnProof = Job.BurnProof;
  DriveSetup();
  Growth = !Job.BurnImage && IsOverwritableMedium(Job.MediaType);
  if (Growth) Device.SynchronizeCache(false);
  bool failed = false;
  if (!WriteAll()) {
    Fail();
    failed = true;
  }
  // The copy of the new descriptors at block 0 goes last, once the session they describe is on the
  // disc: a burn that fails or is aborted before leaves the old file system as it was.
  if (!failed && !Aborted() && !FirstBlock.empty()) {
    Device.SynchronizeCache(false);
    if (!GrowthWrite(0, FirstBlock)) {
      Fail();
      failed = true;
    }
    Device.SynchronizeCache(false);
  }
  if (!failed) *Job.Common.Status = TEngineStatus::Closing;
  Device.SetCloseAfterEachCommand(true);
  // The closing runs after an abort too; its waits stay bounded but are not cut short by that abort.
  TDriveWaiter closingWaiter(Device, Job.Waits, nullptr);
  if (const auto lost = RunClosingSequence(Device, closingWaiter, Closing)) {
    Job.Common.Errors->Set(lost->Code, lost->Text);
    failed = true;
  }
  Job.Common.WaitForProducer();
  failed = failed || Job.Common.Errors->PeekCode() != image::ErrorNone;
  *Job.Common.Status = TEngineStatus::Idle;
  Job.Common.Finished(failed);
}

}  // namespace velmarond::writer
