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
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(Step, end - now));
  }
}

TWaitEnd TDriveWaiter::WhileInProgress(const std::function<void()>& command) {
  const auto deadline = std::chrono::steady_clock::now() + Waits.Limit;
  for (;;) {
    command();
    if (Device.LastCommandAsc() != AscNotReady) return TWaitEnd::Ready;
    if (std::chrono::steady_clock::now() >= deadline) return TWaitEnd::TimedOut;
    if (!Pause(Waits.Poll)) return TWaitEnd::Aborted;
  }
}

TWaitEnd TDriveWaiter::DiscInformationWhileInProgress() {
  return WhileInProgress([this] {
    std::array<std::uint8_t, 42> info{};
    Device.ReadDiscInformation(info);
  });
}

TWaitEnd TDriveWaiter::TestUnitReadyWhileInProgress() {
  return WhileInProgress([this] { Device.TestUnitReady(); });
}

}  // namespace velmarond::writer
