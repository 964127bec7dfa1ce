/*
 * Helpers for waiting on a drive. Pause sleeps in 20 ms steps and stops early when the abort
 * callback fires. WhileInProgress resends a probe for as long as the drive answers NOT READY or
 * busy, stopping at the Limit deadline or on abort. DriveFailure turns the device's last command
 * state into an error code and text.
 */
#include "writer/DriveWaits.h"

#include <array>
#include <thread>

namespace velmarond::writer {

bool TDriveWaiter::Pause(std::chrono::milliseconds duration) const {
  const auto end = std::chrono::steady_clock::now() + duration;
  constexpr std::chrono::milliseconds Step{20};
  for (;;) {
    if (IsAborted()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    // The last step is cut to what remains: a 50 ms pause sleeps 20, 20 and 10.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(Step, end - now));
  }
}

TDriveFailure DriveFailure(const device::EngineDevice& device) {
  if (device.LastCommandTimedOut()) return {DriveTimeoutCode, "the drive did not answer in time (the command timed out)"};
  // ASC goes in the high byte: ASC 3Ah with ASCQ 00h gives 0x3A00, reported as "Hardware Error
  // 14848".
  const auto sense = static_cast<std::uint16_t>(device.LastCommandAsc() * 256 + device.LastCommandAscq());
  if (sense == 0 && device.TargetBusy) return {DriveBusyCode, "the drive stayed busy and took no more commands"};
  return {sense, "Hardware Error " + std::to_string(sense)};
}

TWaitEnd TDriveWaiter::WhileInProgress(const std::function<bool()>& command) {
  const auto deadline = std::chrono::steady_clock::now() + Waits.Limit;
  for (;;) {
    if (command()) return TWaitEnd::Ready;
    // The probe is sent before the deadline is checked, so it always runs at least once, even with
    // a zero Limit.
    if (Device.LastCommandAsc() != AscNotReady && !Device.TargetBusy) return TWaitEnd::Failed;
    if (std::chrono::steady_clock::now() >= deadline) return TWaitEnd::TimedOut;
    if (!Pause(Waits.Poll)) return TWaitEnd::Aborted;
  }
}

TWaitEnd TDriveWaiter::DiscInformationWhileInProgress() {
  return WhileInProgress([this] {
    // Each probe gets a fresh buffer, and its contents are discarded.
    std::array<std::uint8_t, 42> info{};
    return Device.ReadDiscInformation(info);
  });
}

TWaitEnd TDriveWaiter::TestUnitReadyWhileInProgress() {
  return WhileInProgress([this] { return Device.TestUnitReady(); });
}

}  // namespace velmarond::writer
