#include "writer/EraseThread.h"

#include <vector>

#include "device/MediaTypes.h"

namespace velmarond::writer {

namespace M = device::EngineMedia;
using image::TEngineStatus;

namespace {
constexpr std::uint8_t FormatWithData = 0x11;
constexpr std::uint16_t BlocksPerWrite = 32;
}  // namespace

TEraseThread::TEraseThread(image::TEraseJob job)
    : Job(std::move(job)),
      Device(*Job.Device),
      Waiter(Device, Job.Waits, [flag = Job.AbortRequested] { return flag != nullptr && flag->load(); }) {
  Worker = std::thread([this] { Run(); });
}

TEraseThread::~TEraseThread() { Join(); }

void TEraseThread::Join() {
  if (Worker.joinable() && Worker.get_id() != std::this_thread::get_id()) Worker.join();
}

bool TEraseThread::FormatAndWait(device::FormatList list) {
  if (!Device.FormatUnit(FormatWithData, device::FormatParameterList(list))) return false;
  return Waiter.DiscInformationWhileInProgress() == TWaitEnd::Ready;
}

// An abort is honoured between the writes: what was zeroed stays zeroed, and the erase fails.
bool TEraseThread::ZeroStart(std::uint32_t writes) {
  const std::vector<std::uint8_t> zeros(std::size_t{BlocksPerWrite} * 2048, 0);
  Device.SetCloseAfterEachCommand(false);
  bool ok = true;
  for (std::uint32_t i = 0; i < writes && ok; ++i) {
    ok = !Waiter.IsAborted() && Device.Write10(i * BlocksPerWrite, BlocksPerWrite, zeros);
  }
  Device.SetCloseAfterEachCommand(true);
  return ok;
}

bool TEraseThread::Erase() {
  const std::uint8_t m = Device.MediaType();
  const bool quick = Job.Kind == image::TEraseKind::Quick;
  Device.SetCDSpeed(Job.ReadSpeed, Job.WriteSpeed);
  Device.SetWriteParameters(false, false, m, false);
  switch (m) {
    case M::BdRe:
    case M::DvdPlusRw: {
      const auto list = m == M::BdRe ? device::FormatList::D : device::FormatList::C;
      // A full erase of a BD-RE is the quick one: sending nothing would leave every old session on
      // the disc and call it erased.
      if (quick || m == M::BdRe) {
        // A refused format still lets the zero writes hide the old file system.
        FormatAndWait(list);
        const bool zeroed = ZeroStart(QuickZeroWrites);
        Device.SynchronizeCache(false);
        Device.CloseTrackSession(false, 3, 0, 0);
        return zeroed;
      }
      if (!FormatAndWait(list)) return false;
      *Job.Status = TEngineStatus::Formatting;
      const bool zeroed = ZeroStart(FullZeroWrites);
      Device.SynchronizeCache(false);
      return zeroed;
    }
    case M::DvdRam: {
      if (quick) {
        const bool zeroed = ZeroStart(DvdRamQuickZeroWrites);
        Device.SynchronizeCache(false);
        return zeroed;
      }
      if (!Device.FormatUnit(FormatWithData, device::FormatParameterList(device::FormatList::A))) return false;
      return Waiter.TestUnitReadyWhileInProgress() == TWaitEnd::Ready;
    }
    default:
      if (!Device.Blank(quick)) return false;
      return Waiter.DiscInformationWhileInProgress() == TWaitEnd::Ready;
  }
}

void TEraseThread::Run() {
  const bool failed = !Erase();
  *Job.Status = TEngineStatus::Idle;
  Job.Finished(failed);
}

}  // namespace velmarond::writer
