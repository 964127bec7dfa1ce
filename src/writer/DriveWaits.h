#pragma once
// Waiting for a drive that is busy with a long operation (format, blank, close, a full buffer). Every
// wait decides by the sense of the command it has just sent, is bounded in time and ends on abort.

#include <atomic>
#include <functional>

#include "device/EngineDevice.h"
#include "image/ImageWriter.h"

namespace velmarond::writer {

// ASC 04h: LOGICAL UNIT NOT READY (becoming ready, format, long write, operation in progress).
inline constexpr std::uint8_t AscNotReady = 0x04;

enum class TWaitEnd : std::uint8_t { Ready, TimedOut, Aborted };

class TDriveWaiter {
 public:
  TDriveWaiter(device::EngineDevice& device, const image::TDriveWaits& waits, std::function<bool()> aborted)
      : Device(device), Waits(waits), Aborted(std::move(aborted)) {}

  // Sends `command`, and again after each poll interval, while the drive answers it with ASC 04h.
  TWaitEnd WhileInProgress(const std::function<void()>& command);
  // READ DISC INFORMATION (42 bytes) as the probe.
  TWaitEnd DiscInformationWhileInProgress();
  TWaitEnd TestUnitReadyWhileInProgress();
  // Sleeps, waking early on abort; false when aborted.
  bool Pause(std::chrono::milliseconds duration) const;
  bool IsAborted() const { return Aborted && Aborted(); }
  const image::TDriveWaits& Limits() const { return Waits; }

 private:
  device::EngineDevice& Device;
  image::TDriveWaits Waits;
  std::function<bool()> Aborted;
};

}  // namespace velmarond::writer
