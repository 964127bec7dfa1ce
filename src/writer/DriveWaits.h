#pragma once
// Waiting for a drive that is busy with a long operation (format, blank, close, a full buffer). Every
// wait decides by the sense of the command it has just sent, is bounded in time and ends on abort.

#include <atomic>
#include <functional>
#include <string>

#include "device/EngineDevice.h"
#include "image/ImageWriter.h"

namespace velmarond::writer {

// ASC 04h: LOGICAL UNIT NOT READY (becoming ready, format, long write, operation in progress).
inline constexpr std::uint8_t AscNotReady = 0x04;

// Failed: the probe was refused for another reason than "in progress" (the medium was taken out, the
// drive failed): the operation waited for did not end well.
enum class TWaitEnd : std::uint8_t { Ready, TimedOut, Aborted, Failed };

// The error code and user text of a command the drive failed: "Hardware Error N" by its sense, or what
// the drive did instead of answering (the codes of those two are the nearest sense: 3E/02 TIMEOUT ON
// LOGICAL UNIT, 04/00 NOT READY).
inline constexpr std::uint16_t DriveTimeoutCode = 0x3E02, DriveBusyCode = 0x0400;
struct TDriveFailure {
  std::uint16_t Code = 0;
  std::string Text;
};
TDriveFailure DriveFailure(const device::EngineDevice& device);

class TDriveWaiter {
 public:
  TDriveWaiter(device::EngineDevice& device, const image::TDriveWaits& waits, std::function<bool()> aborted)
      : Device(device), Waits(waits), Aborted(std::move(aborted)) {}

  // Sends `command` (true when the drive took it), and again after each poll interval, while the
  // drive answers it with ASC 04h.
  TWaitEnd WhileInProgress(const std::function<bool()>& command);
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
